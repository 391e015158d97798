// Drops DTR and RTS of every open serial port when the process ends while ports are open (or,
// for a port whose lines rest raised, sets them to their resting levels).
//
// A transmitter keyed by a program that is gone stays keyed, so the lines must fall whatever way
// the process ends:
// - normal exit (return from main, exit()): an atexit handler drops the lines of every port that
//   is still registered;
// - SIGINT, SIGTERM, SIGHUP, SIGQUIT: a handler drops the lines, then re-raises the signal with
//   its default action, so the process still ends as the signal says (exit status, core dump).
//   A handler is installed only over the default disposition: an ignored signal (SIGHUP under
//   nohup) stays ignored, and a handler the program installed itself is left alone;
// - a hard death (SIGKILL, a crash): the port keeps HUPCL set (qt_serial.cpp), so the kernel's
//   last close of the tty drops the lines.
//
// The registry is process-wide by necessity (a signal handler has nothing else to reach) and
// holds only descriptors: a fixed array of lock-free atomics, safe to read from a handler that
// interrupts any thread at any point.
#pragma once

#include "platform/serial_port.h"

namespace vt::qtb {

// Registers an open serial descriptor whose lines rest at `rest`; installs the handlers on first
// use. Returns false when the registry is full, in which case the caller must not keep the port
// open.
bool guardSerialLines(int fd, plat::LineLevels rest = {});
// Before the descriptor is closed.
void unguardSerialLines(int fd);
// Drops DTR and RTS on `fd` in one call. Async-signal-safe. Returns whether the change succeeded.
bool dropSerialLines(int fd);
// Sets both lines of `fd` to `rest`: at most one call per level. Async-signal-safe.
bool restSerialLines(int fd, plat::LineLevels rest);

}  // namespace vt::qtb
