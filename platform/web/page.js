// The page's script. It loads the program, draws the start screen, starts
// the sound and full screen on the first gesture, then runs one step of the
// show for every frame the browser shows, each drawn for the song's position
// heard when it is seen, read from the audio clock. The address's fragment
// picks another mode: #capture (every frame's hash, as lumen-capture writes
// them), #soundhash (the worklet's sound of one pass of the song, hashed),
// #bench (the whole show offline, timed); "&portable" takes the program
// built without SIMD; "#stats" adds the show's figures to its end screen.
"use strict";
(function () {
  const sampleRate = 44100;
  // The show ends when the song leaves its last scheduled order position.
  const orderAfterShow = 10;

  const canvas = document.getElementById("screen");
  const notice = document.getElementById("notice");
  const report = document.getElementById("report");
  const words = location.hash.replace(/^#/, "").split("&");
  const mode = ["capture", "soundhash", "bench"].find((name) => words.includes(name)) || "show";
  const statsAsked = words.includes("stats");

  // What the tests and the curious can read.
  const page = { mode, state: "loading", stats: null, sync: null };
  window.lumenPage = page;

  function say(text) {
    notice.textContent = text;
    notice.hidden = false;
  }

  // The end of everything: the show (if one plays) stops for good, and the
  // message stands in its place.
  function fail(text) {
    const showing = page.state === "playing" || page.state === "starting";
    page.state = "failed";
    page.failure = text;
    if (showing) {
      program._lumenShowStop();
      stopSound();
      leaveFullScreen();
    }
    document.body.classList.remove("playing");
    canvas.hidden = true;
    report.textContent = "";
    say(text);
  }

  // --- What the browser has ---

  // The smallest module that uses a SIMD instruction (i8x16.splat).
  const simdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0, 65, 0,
    253, 15, 11]);

  function hasWebAssembly() {
    return typeof WebAssembly === "object" && typeof WebAssembly.instantiate === "function";
  }

  function audioContextClass() {
    return window.AudioContext || window.webkitAudioContext;
  }

  function hasWebAudio() {
    return typeof audioContextClass() === "function" && typeof window.AudioWorkletNode === "function";
  }

  function programVariant() {
    if (words.includes("portable")) return "portable";
    return WebAssembly.validate(simdProbe) ? "simd" : "portable";
  }

  function programBytes(variant) {
    const text = atob(lumenPrograms[variant]);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  // --- The program ---

  // The canvas as the program's display: its flip puts the converted frame
  // (red, green, blue, alpha bytes, alpha 255) onto the canvas.
  const screen = canvas.getContext("2d", { alpha: false });
  let frameImage = null;

  function loadProgram(variant) {
    const bytes = programBytes(variant);
    const program = {
      wasmBinary: bytes,
      programBytes: bytes,
      variant,
      // The offline modes draw thousands of frames: none goes to the canvas.
      canvasPaused: mode !== "show",
      lumenCanvasOpen(width, height) {
        canvas.width = width;
        canvas.height = height;
      },
      lumenCanvasShow(pixels, width, height) {
        if (program.canvasPaused) return;
        const size = width * height * 4;
        if (!frameImage || frameImage.data.byteOffset !== pixels || frameImage.data.buffer !== program.HEAPU8.buffer) {
          frameImage = new ImageData(new Uint8ClampedArray(program.HEAPU8.buffer, pixels, size), width, height);
        }
        screen.putImageData(frameImage, 0, 0);
      },
      lumenPageVisible: () => !document.hidden,
      lumenShowMessage: (caption, text) => fail(caption + ": " + text),
      lumenProgramEnded: (code) => {
        if (page.state !== "failed") fail("lumen stopped (code " + code + ").");
      },
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
    };
    return createLumenProgram(program);
  }

  // The worklet's script as an address of its own: a page opened from disk
  // has no origin, which refuses a blob: address but takes a data: one.
  const workletAddress = "data:application/javascript;base64," + btoa(lumenWorkletSource);

  // The sound's processor in `context`, with the program compiled and
  // instantiated inside it; resolves once it is ready to play, or, given
  // `play` (a show's number), once it plays (from its next block on). What
  // it says later goes to `onMessage`, its failures too: an error it caught
  // inside its own work, or one that stopped the processor.
  async function soundNode(context, program, onMessage, play = 0) {
    await context.audioWorklet.addModule(workletAddress);
    const node = new AudioWorkletNode(context, "lumen-sound", {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
    });
    node.connect(context.destination);
    await new Promise((resolve, reject) => {
      let ready = false;
      const failed = (reason) => (ready ? onMessage({ failed: reason }) : reject(new Error(reason)));
      node.onprocessorerror = () => failed("the sound's processor stopped with an error");
      node.port.onmessage = (event) => {
        const message = event.data;
        if (message.ready) {
          ready = true;
          resolve();
        } else if (message.failed) {
          failed(message.failed);
        } else {
          onMessage(message);
        }
      };
      node.port.postMessage({ program: program.programBytes, play });
    });
    return node;
  }

  // --- The show in real time ---

  // One state machine owns the show. Its states, in page.state:
  //   "start"    the start screen, waiting for the viewer's gesture;
  //   "starting" the gesture came: the sound is being made ready;
  //   "playing"  the show runs, one step per frame the browser shows;
  //   "ended"    the end screen (the song ended, or Escape), waiting for a
  //              gesture to play it again;
  //   "failed"   a plain message in place of the show, for good.
  // Every start gets a number; a step of a start that has since been left
  // (Escape while starting, then a new start) finds its number old and does
  // nothing. The audio context and the worklet's node are made once, at the
  // first start, and serve every show after it: a second node would play a
  // second song.

  let program = null;
  let audio = null;
  let soundReady = null;  // the promise of the worklet's node, made once
  let sound = null;  // the node, once ready
  let starts = 0;  // shows started: the number of the current one
  let wentFullScreen = false;
  let screenShown = null;  // the screen between shows drawn last, redrawn when the window changes

  // A context that is not running this long after the gesture has no output
  // to play into (a machine without a sound device): the show then plays
  // silently on the page's own clock, as the desktop program does.
  const soundWaitMilliseconds = 3000;
  // The worklet answers within this time or not at all: it has compiled the
  // program and begun the song. Far more than a slow phone takes.
  const soundAnswerMilliseconds = 10000;
  const soundSilentNote = "played without sound: this browser has no sound output here";
  // The sound's buffer, as deep as the browser will make it for this: the
  // picture follows the audio clock whatever the latency, and a shallow
  // buffer gaps on a busy machine (with both cores busy Chromium lost
  // seconds of sound in 40 s at its "interactive" latency, none at this).
  const soundBufferSeconds = 0.15;

  // The song's clock: song frames heard, from the audio clock through the
  // worklet's anchor (the context frame at which it renders the song's first
  // sample), or from the page's own clock when there is no sound.
  const clock = {
    anchor: null,
    silentStart: null,
    heard: 0,  // the last answer: never backwards
    stampLeads: [],  // the latest readings of how far the rendering runs ahead of the output timestamp
  };
  // How many readings decide whether the output timestamp includes the output latency.
  const stampLeadReadings = 32;

  function frameStats() {
    return { frames: 0, first: 0, last: 0, stepTotal: 0, stepWorst: 0, intervalWorst: 0 };
  }

  function isCurrentStart(number) {
    return number === starts && page.state === "starting";
  }

  // The context's time (in seconds) of the sound heard now. The output
  // timestamp pairs a context time with the moment its sound leaves the
  // device. A browser whose timestamp keeps step with the rendering itself
  // (the rendered time never runs ahead of it by as much as half the output
  // latency) leaves the output latency out of it: that is taken off then.
  // Nothing rendered later than now is heard: when the browser's audio
  // thread stalls, the rendered time stands still and the clock with it,
  // where the timestamp alone would run on past the sound.
  function heardContextSeconds() {
    const now = performance.now();
    const rendered = audio.currentTime;
    const latency = audio.outputLatency || 0;
    const stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
    let heard;
    if (stamp && stamp.performanceTime > 0) {
      heard = stamp.contextTime + (now - stamp.performanceTime) / 1000;
      clock.stampLeads.push(rendered - heard);
      if (clock.stampLeads.length > stampLeadReadings) clock.stampLeads.shift();
      if (Math.max(...clock.stampLeads) < latency / 2) heard -= latency;
    } else {
      heard = rendered - latency - (audio.baseLatency || 0);
    }
    return Math.min(heard, rendered);
  }

  // The song's frames heard now (the first lap of the device's ring not
  // counted), never backwards.
  function heardSongFrames() {
    let frames;
    if (clock.silentStart !== null) {
      frames = Math.floor(((performance.now() - clock.silentStart) * sampleRate) / 1000);
    } else if (clock.anchor !== null) {
      frames = Math.floor(heardContextSeconds() * sampleRate) - clock.anchor;
    } else {
      return clock.heard;
    }
    clock.heard = Math.max(clock.heard, frames);
    return clock.heard;
  }

  // The device frames of the page's silent copy: its ring's first lap, then the song.
  function copyFrames(songFrames) {
    return songFrames + program._lumenRingFrames();
  }

  function step(now) {
    if (page.state !== "playing") return;
    const stats = page.stats;
    const begun = performance.now();
    // What is heard now: the show looks on from it to the middle of the
    // frame's time on screen, from the refresh the display has learnt.
    const songFrame = heardSongFrames();
    const over = program._lumenShowStep(copyFrames(songFrame), 1);
    const spent = performance.now() - begun;
    if (over) {
      finishShow("song", songFrame);
      return;
    }
    page.lastFrame = {
      moment: begun,
      songFrame,
      heardFrames: copyFrames(songFrame),
      ringFrames: program._lumenRingFrames(),
      barHalfHeight: program._lumenShowBarHalfHeight(),
    };
    if (stats.frames === 0) stats.first = now;
    else stats.intervalWorst = Math.max(stats.intervalWorst, now - stats.last);
    stats.last = now;
    stats.frames += 1;
    stats.stepTotal += spent;
    stats.stepWorst = Math.max(stats.stepWorst, spent);
    requestAnimationFrame(step);
  }

  // A hidden page gets no frames; the show still follows the sound, without
  // drawing, so that it ends with the song.
  function followHidden() {
    if (page.state !== "playing" || !document.hidden) return;
    const songFrame = heardSongFrames();
    if (program._lumenShowStep(copyFrames(songFrame), 0)) finishShow("song", songFrame);
  }

  function beginFrames() {
    page.state = "playing";
    page.startTimes.playing = performance.now();
    requestAnimationFrame(step);
  }

  // What the worklet says after it is ready: where the song's first sample
  // lies in the context's frames (at a start, and again after any jump), or
  // that the sound failed.
  function soundMessage(message) {
    if (message.failed) {
      soundFailed(message.failed);
    } else if (message.anchor !== undefined && message.show === starts) {
      clock.anchor = message.anchor;
      page.anchors.push(message.anchor);
      if (page.state === "starting") beginFrames();
    }
  }

  function soundFailed(reason) {
    if (page.state === "failed") return;
    fail("The music stopped: " + reason + ". Reload the page to play the show again.");
  }

  function playSilently(number) {
    if (!isCurrentStart(number) || audio.state === "running") return;
    console.warn("lumen: the browser plays no sound here; the show plays silently");
    page.silent = true;
    clock.silentStart = performance.now();
    beginFrames();
  }

  function answerOverdue(number) {
    if (!isCurrentStart(number)) return;
    fail("The music did not start: this browser's sound did not answer. Reload the page to try again.");
  }

  function requestFullScreen() {
    const root = document.documentElement;
    const request = root.requestFullscreen || root.webkitRequestFullscreen;
    if (!request) return;
    try {
      const promise = request.call(root, { navigationUI: "hide" });
      if (promise && promise.catch) promise.catch(() => {});
    } catch (error) {
      // A browser that refuses full screen plays the show in the window.
    }
  }

  function fullScreenElement() {
    return document.fullscreenElement || document.webkitFullscreenElement || null;
  }

  function leaveFullScreen() {
    if (!fullScreenElement()) return;
    const leave = document.exitFullscreen || document.webkitExitFullscreen;
    try {
      const promise = leave.call(document);
      if (promise && promise.catch) promise.catch(() => {});
    } catch (error) {
      // Already left.
    }
  }

  // The worklet's node, made the first time it is asked for; every later
  // call gets the same one.
  function soundNodeOnce() {
    if (!soundReady) {
      soundReady = soundNode(audio, program, soundMessage).then((node) => {
        sound = node;
        return node;
      });
    }
    return soundReady;
  }

  // The gesture: everything that needs one (the sound, full screen) starts
  // here, before anything waits.
  async function startShow() {
    const number = ++starts;
    page.state = "starting";
    page.startTimes = { gesture: performance.now() };
    page.stats = frameStats();
    page.sync = null;
    page.silent = false;
    page.endReason = null;
    page.anchors = [];
    clock.anchor = null;
    clock.silentStart = null;
    clock.heard = 0;
    clock.stampLeads = [];
    wentFullScreen = false;
    screenShown = null;
    notice.hidden = true;
    report.textContent = "";
    if (!audio) {
      const Context = audioContextClass();
      try {
        audio = new Context({ sampleRate, latencyHint: soundBufferSeconds });
        page.audio = audio;
      } catch (error) {
        fail("This browser cannot play sound at " + sampleRate + " Hz: " + error.message);
        return;
      }
    }
    const resumed = audio.resume();
    requestFullScreen();
    document.body.classList.add("playing");
    program._lumenShowStart();
    setTimeout(() => playSilently(number), soundWaitMilliseconds);
    setTimeout(() => answerOverdue(number), soundAnswerMilliseconds);
    try {
      await resumed;
    } catch (error) {
      // The context stays suspended: the show plays silently after the wait.
      console.warn("lumen: the browser would not start the sound: " + error.message);
    }
    let node;
    try {
      node = await soundNodeOnce();
    } catch (error) {
      if (isCurrentStart(number)) fail("The music cannot start here: " + error.message);
      return;
    }
    page.startTimes.ready = performance.now();
    if (isCurrentStart(number) && !page.silent) node.port.postMessage({ play: number });
  }

  // The figures of the show just played, for a viewer who asked for them (#stats).
  function describeShow(reason) {
    const stats = page.stats;
    const lines = [];
    if (stats && stats.frames > 1) {
      const seconds = (stats.last - stats.first) / 1000;
      lines.push(stats.frames + " frames, " + ((stats.frames - 1) / seconds).toFixed(1) + " per second, each drawn in " +
        (stats.stepTotal / stats.frames).toFixed(2) + " ms (slowest " + stats.stepWorst.toFixed(2) + " ms), at most " +
        stats.intervalWorst.toFixed(1) + " ms from one to the next");
    }
    if (page.sync) {
      lines.push("the end heard " + page.sync.milliseconds.toFixed(1) + " ms after order position " + orderAfterShow +
        " began, by the audio clock");
    }
    if (reason === "escape") lines.push("ended by hand");
    return lines;
  }

  // The song stops at once: what the deep buffer still holds is not heard.
  function stopSound() {
    if (sound) sound.port.postMessage({ stop: true });
    if (audio) audio.suspend().catch(() => {});
  }

  function finishShow(reason, songFrame) {
    page.state = "ended";
    program._lumenShowStop();
    stopSound();
    if (reason === "song") {
      // The frame that ended the show against the sound it was drawn for:
      // what is heard in the middle of its time on screen.
      const endFrame = program._lumenOrderStartFrame(orderAfterShow);
      const seen = songFrame + (program._lumenShowLookAheadMilliseconds() * sampleRate) / 1000;
      page.sync = { songFrame: seen, orderFrame: endFrame, milliseconds: ((seen - endFrame) * 1000) / sampleRate };
    }
    page.endReason = reason;
    document.body.classList.remove("playing");
    leaveFullScreen();
    showScreen("end");
    const lines = page.silent ? [soundSilentNote] : [];
    if (statsAsked) lines.push(...describeShow(reason));
    report.textContent = lines.join("\n");
  }

  // The words of the screens between shows stand at least this tall on the
  // viewer's screen, in CSS pixels: readable on a phone held upright.
  const smallestWordsCssPixels = 16;

  // Whether the viewer's main pointer is a finger.
  function touchFirst() {
    return Boolean(window.matchMedia && window.matchMedia("(pointer: coarse)").matches);
  }

  // The start or end screen, its words large enough for the canvas's size
  // on screen (it is scaled to fit the window, its shape kept).
  function showScreen(which) {
    screenShown = which;
    const cssPerPixel = Math.min(window.innerWidth / canvas.width, window.innerHeight / canvas.height);
    const wantedHeight = smallestWordsCssPixels / cssPerPixel;
    const touch = touchFirst();
    const drawnHeight = which === "start" ? program._lumenDrawStartScreen(touch ? 1 : 0, wantedHeight) :
      program._lumenDrawEndScreen(wantedHeight);
    page.screen = { which, touch, wordsPixels: drawnHeight, wordsCssPixels: drawnHeight * cssPerPixel };
  }

  function gesture(event) {
    if (page.state === "start" || page.state === "ended") {
      if (event.type === "touchend") event.preventDefault();
      startShow().catch((error) => fail("lumen cannot start here: " + error.message));
    }
  }

  function keyDown(event) {
    if (event.repeat || ["Shift", "Control", "Alt", "Meta"].includes(event.key)) return;
    if (event.key === "Escape") {
      if (page.state === "playing" || page.state === "starting") finishShow("escape");
      return;
    }
    gesture(event);
  }

  function fullScreenChange() {
    if (fullScreenElement()) {
      wentFullScreen = true;
    } else if (wentFullScreen && (page.state === "playing" || page.state === "starting")) {
      finishShow("escape");
    }
  }

  function windowResized() {
    if (screenShown && (page.state === "start" || page.state === "ended")) showScreen(screenShown);
  }

  async function runShow() {
    if (!hasWebAudio()) {
      fail("This browser has no Web Audio with audio worklets, which lumen needs to play its music. " +
        "A current Chrome, Edge, Firefox or Safari has it.");
      return;
    }
    program = await loadProgram(programVariant());
    if (!program._lumenPrepare()) {
      fail("lumen cannot prepare its show.");
      return;
    }
    showScreen("start");
    // Where the song's order positions begin, in frames of the song.
    page.orderStartFrame = (order) => program._lumenOrderStartFrame(order);
    page.state = "start";
    window.addEventListener("keydown", keyDown);
    window.addEventListener("resize", windowResized);
    canvas.addEventListener("click", gesture);
    canvas.addEventListener("touchend", gesture);
    document.addEventListener("fullscreenchange", fullScreenChange);
    document.addEventListener("webkitfullscreenchange", fullScreenChange);
    const hiddenFollowMilliseconds = 250;
    setInterval(followHidden, hiddenFollowMilliseconds);
  }

  // --- The offline modes ---

  // Lets the page show what it has so far before the next piece of work.
  const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

  async function runCapture() {
    program = await loadProgram(programVariant());
    if (!program._lumenCaptureBegin()) {
      fail("lumen cannot begin the capture.");
      return;
    }
    const framesPerTurn = 300;
    page.state = "running";
    let done = 0;
    for (;;) {
      const stepped = program._lumenCaptureFrames(framesPerTurn);
      if (stepped < 0) break;
      done += stepped;
      say("frame " + done);
      await nextTurn();
    }
    page.captureHashes = program.UTF8ToString(program._lumenCaptureHashes());
    page.variant = program.variant;
    page.state = "done";
    say(page.captureHashes.trim().split("\n").pop() + " (" + program.variant + ")");
  }

  async function sha256(bytes) {
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
    return Array.from(digest, (byte) => byte.toString(16).padStart(2, "0")).join("");
  }

  // One pass of the song as the worklet plays it, rendered offline (as fast
  // as the machine goes) through the same processor, and hashed as 16-bit
  // stereo: what xmrender writes for the song.
  async function runSoundHash() {
    if (typeof OfflineAudioContext !== "function" || !hasWebAudio()) {
      fail("This browser has no offline Web Audio with audio worklets.");
      return;
    }
    program = await loadProgram(programVariant());
    const songFrames = program._lumenSongFrames();
    // Room for the device's first lap of silence before the song.
    const slackSeconds = 1;
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: songFrames + slackSeconds * sampleRate,
      sampleRate });
    let anchor = null;
    // Playing before the render begins: an offline context renders a second
    // in a few milliseconds, and a later start would run past its end.
    const show = 1;
    await soundNode(context, program, (message) => {
      if (message.anchor !== undefined) anchor = message.anchor;
      if (message.failed) fail("The sound stopped: " + message.failed);
    }, show);
    page.state = "running";
    say("rendering " + (songFrames / sampleRate).toFixed(1) + " s of sound");
    const rendered = await context.startRendering();
    // The processor's message comes after the render has begun.
    while (anchor === null && page.state === "running") await nextTurn();
    if (page.state !== "running") return;
    const first = anchor;
    const left = rendered.getChannelData(0);
    const right = rendered.getChannelData(1);
    const samples = new Int16Array(2 * songFrames);
    for (let i = 0; i < songFrames; ++i) {
      samples[2 * i] = Math.round(left[first + i] * 32768);
      samples[2 * i + 1] = Math.round(right[first + i] * 32768);
    }
    page.soundFrames = songFrames;
    page.soundHash = await sha256(samples.buffer);
    page.variant = program.variant;
    page.state = "done";
    say(songFrames + " frames, sha256 " + page.soundHash + " (" + program.variant + ")");
  }

  // The whole show offline, three times per program, as the native
  // benchmark plays it: the mean drawing time of a frame over every play,
  // and the slowest frame, each frame's time the best of its three plays.
  async function runBench() {
    const plays = 3;
    const variants = WebAssembly.validate(simdProbe) ? ["simd", "portable"] : ["portable"];
    page.state = "running";
    page.bench = {};
    for (const variant of variants) {
      say("timing the " + variant + " program");
      await nextTurn();
      const timed = await loadProgram(variant);
      const results = timed._malloc(4 * 8);
      const capacity = 16384;
      const frameTimes = timed._malloc(capacity * 8);
      let best = null;
      let drawing = 0;
      let soundTime = 0;
      let count = 0;
      for (let play = 0; play < plays; ++play) {
        timed._lumenBenchShow(results, frameTimes, capacity);
        const values = new Float64Array(timed.HEAPU8.buffer, results, 4);
        const frames = values[0];
        const times = new Float64Array(timed.HEAPU8.buffer, frameTimes, Math.min(frames, capacity));
        best = best ? best.map((time, i) => Math.min(time, times[i])) : Array.from(times);
        drawing += values[1] * frames;
        soundTime += values[3] * frames;
        count += frames;
        await nextTurn();
      }
      const worst = Math.max(...best);
      page.bench[variant] = {
        frames: count / plays,
        meanMilliseconds: drawing / count,
        worstMilliseconds: worst,
        worstFrame: best.indexOf(worst),
        soundMilliseconds: soundTime / count,
      };
    }
    page.state = "done";
    say(Object.entries(page.bench).map(([variant, figures]) => variant + ": " + figures.frames + " frames, mean " +
      figures.meanMilliseconds.toFixed(3) + " ms, slowest " + figures.worstMilliseconds.toFixed(3) + " ms a frame")
      .join("; "));
  }

  // --- Start ---

  if (!hasWebAssembly()) {
    fail("This browser cannot run WebAssembly, which lumen is made of. A current Chrome, Edge, Firefox or Safari can.");
    return;
  }
  const run = { show: runShow, capture: runCapture, soundhash: runSoundHash, bench: runBench }[mode];
  run().catch((error) => {
    if (page.state !== "failed") fail("lumen cannot run here: " + error.message);
  });
})();
