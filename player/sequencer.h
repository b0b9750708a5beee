#pragma once
#include <cstdint>

#include "player/channel.h"
#include "player/module.h"
#include "player/playing.h"

bool modulePlay(Module* module);
bool moduleStop(Module* module);
void moduleTick(Module* module);
int32_t moduleGetOrder(const Module* module);
int32_t moduleGetRow(const Module* module);
int32_t moduleGetMilliseconds(const Module* module);

// The two halves of moduleTick: the row tick and every other tick.
void processRow(Module* module);
void processTick(Module* module);

// The pattern that the order table names at the current order position, or
// null when there is none.
const Pattern* currentPattern(const Module* module);
