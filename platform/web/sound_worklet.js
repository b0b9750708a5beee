// The song's sound, made in the browser's audio thread by a second instance
// of the program: the page posts the program's bytes, the processor compiles
// them here (a compiled module posted from a page opened from disk never
// arrives) and plays the program's sound device as the browser asks for
// sound. Nothing here waits on the page's main thread, so a busy or hidden
// page does not gap the sound.
//
// The page's clock needs one fact from here: the context frame at which the
// song's first sample is rendered (the anchor), posted with the show's number
// when a show starts, and again whenever it moves: when the context skipped
// frames without asking for them, the song did not move on over them. An
// error, whether in a message or in the sound's work, is posted as a failure
// and the sound stops.
"use strict";

// The program was built for a page; of the page's services the sound needs
// only these. Any other one it asks for fails loudly.
function soundServices(memory) {
  const bytes = () => new Uint8Array(memory.buffer);
  const words = () => new Uint32Array(memory.buffer);
  return {
    // Nothing goes back: a view handed back would be turned into a number
    // by way of a string of all of memory.
    emscripten_memcpy_big: (to, from, count) => {
      bytes().copyWithin(to, from, from + count);
    },
    emscripten_resize_heap: () => 0,
    emscripten_get_now: () => currentTime * 1000,
    setTempRet0: () => {},
    abort: () => {
      throw new Error("the sound program stopped");
    },
    // An empty environment.
    environ_sizes_get: (count, size) => {
      words().fill(0, count >> 2, (count >> 2) + 1);
      words().fill(0, size >> 2, (size >> 2) + 1);
      return 0;
    },
    environ_get: () => 0,
    // What the program writes to its standard streams is dropped.
    fd_write: (stream, vectors, vectorCount, written) => {
      const memoryWords = words();
      let total = 0;
      for (let i = 0; i < vectorCount; ++i) total += memoryWords[(vectors >> 2) + 2 * i + 1];
      memoryWords[written >> 2] = total;
      return 0;
    },
  };
}

function instantiateProgram(programBytes) {
  const module = new WebAssembly.Module(programBytes);
  // The memory is the instance's own: the services reach it once it exists.
  const memory = { buffer: new ArrayBuffer(0) };
  const services = soundServices(memory);
  const imports = {};
  for (const entry of WebAssembly.Module.imports(module)) {
    imports[entry.module] = imports[entry.module] || {};
    imports[entry.module][entry.name] =
      services[entry.name] ||
      (() => {
        throw new Error(entry.name + " is not available to the sound");
      });
  }
  const instance = new WebAssembly.Instance(module, imports);
  Object.defineProperty(memory, "buffer", { get: () => instance.exports.memory.buffer });
  instance.exports.__wasm_call_ctors();
  return instance.exports;
}

class LumenSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.program = null;
    this.show = 0;  // the page's number of the show playing; 0 while none
    this.anchor = null;  // the context frame of the song's first sample
    this.nextFrame = null;  // the context frame the next block should begin at
    this.port.onmessage = (event) => this.guarded(() => this.receive(event.data));
  }

  // Runs `work`; an error stops the sound and goes to the page.
  guarded(work) {
    try {
      work();
    } catch (error) {
      this.show = 0;
      this.port.postMessage({ failed: String(error) });
    }
  }

  receive(message) {
    if (message.program) {
      this.program = instantiateProgram(message.program);
      this.port.postMessage({ ready: true });
    }
    if (message.play && this.program) {
      this.program.lumenSoundStart();
      this.show = message.play;
      this.anchor = null;
    }
    if (message.stop && this.program) {
      this.show = 0;
      this.program.lumenSoundStop();
    }
  }

  process(inputs, outputs) {
    if (this.show !== 0) this.guarded(() => this.render(outputs[0]));
    return true;
  }

  render(channels) {
    const frames = channels[0].length;
    if (this.anchor === null) {
      // The device's ring plays its first lap of silence before the song.
      this.moveAnchor(currentFrame + this.program.lumenRingFrames());
    } else if (currentFrame !== this.nextFrame) {
      this.moveAnchor(this.anchor + currentFrame - this.nextFrame);
    }
    this.nextFrame = currentFrame + frames;
    const at = this.program.lumenSoundPlay(frames);
    const sound = new Float32Array(this.program.memory.buffer, at, 2 * frames);
    channels[0].set(sound.subarray(0, frames));
    if (channels.length > 1) channels[1].set(sound.subarray(frames, 2 * frames));
  }

  moveAnchor(frame) {
    this.anchor = frame;
    this.port.postMessage({ anchor: frame, show: this.show });
  }
}

registerProcessor("lumen-sound", LumenSound);
