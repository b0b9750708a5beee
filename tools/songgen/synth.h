#pragma once
#include "xm_writer.h"

// The song's instruments, synthesised from scratch. Each function returns a
// complete instrument: its sample (with tuning and loop) and its envelopes.
xm::Instrument makeKick();
xm::Instrument makeStab();
xm::Instrument makeSnare();
xm::Instrument makeHat();
xm::Instrument makeBass();
xm::Instrument makePad();
xm::Instrument makeLead();
xm::Instrument makeBell();
xm::Instrument makeNoise();
xm::Instrument makeRiser();
xm::Instrument makeTom();
xm::Instrument makeEmpty(const char* name);
