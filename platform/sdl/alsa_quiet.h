#pragma once

// Keeps the ALSA library from writing its own lines to standard error
// ("ALSA lib confmisc.c:855:(parse_card) cannot find card '0'", eight of them
// on a machine without a sound card) while SDL probes it for a device. The
// handler is set on the copy of the library SDL loads (the same one, by
// name), which stays loaded from then on. Where ALSA is missing, nothing
// happens.
void quietAlsaLibrary();
