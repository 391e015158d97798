// The test executable doubles as the processes that the serial and launcher tests start:
// the program holding a PTT port (under the pty modem-line shim), the whole program transmitting
// on that port, and a stand-in for the tools the launcher starts.
#pragma once

namespace vt::testing {

// Argument that makes the executable a PTT child: `--ptt-child <port number>`.
constexpr const char* kPttChildFlag = "--ptt-child";
// Opens the port, releases the lines and prints "open" (or "failed"), then follows commands read
// from stdin, one a line, answering each with "ok": "key", "release", "exit" (exit() with the
// port still open), "return" (returns from main, so the port is destroyed first).
int runPttChild(int portNumber);

// Argument that makes the executable hold a serial PTT method (`--ptt-method-child <--ptt text>`)
// over the real serial backend; it answers and follows commands as the PTT child does.
constexpr const char* kPttMethodChildFlag = "--ptt-method-child";
int runPttMethodChild(const char* choiceText);

// Argument that makes the executable the whole program on the real desktop, transmitting with
// its PTT port on COM1 (sequencer_timeline_test.cpp); it reports on stdout what it did when.
constexpr const char* kTimelineChildFlag = "--timeline-child";
int runTimelineChild();

// Argument that makes the executable the whole program on the real desktop, driven by commands
// on stdin (operator_child.cpp): `--operator-child <milliseconds each box is read>`.
constexpr const char* kOperatorChildFlag = "--operator-child";
int runOperatorChild(int boxMs);

// Argument that makes the executable hold a device with plain system calls:
// `--line-child <device path>`. Prints "open" (or "failed"), then follows commands read from
// stdin, one a line: "bis" and "bic" (both lines), "get" (answers "D+R-" and the like),
// "no-hangup" (clears HUPCL), "bic-elsewhere" (a forked process drops both lines through the
// shared descriptor and closes its copy), "close". Each answers "ok", or "error <reason>".
constexpr const char* kLineChildFlag = "--line-child";
int runLineChild(const char* devicePath);

// Names under which the executable is a stand-in tool (a symlink to it on a test PATH).
bool isFakeToolName(const char* argv0);
// Writes what the tool saw into the file VT_FAKE_TOOL_OUT names, then exits.
int runFakeTool(int argc, char** argv);

}  // namespace vt::testing
