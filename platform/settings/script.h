// What a test scripts around the machine, at given times: the sysop's keys,
// the simulated caller's line, and the board around a real-line run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pc {

// One scripted event on the simulated caller's line (make_sim_line in
// platform/lines/lines.h plays them).
struct LineEvent {
    uint64_t at_ns = 0;
    std::string bytes;  // bytes the caller sends at that time
    int dcd = -1, cts = -1, dsr = -1, ri = -1;  // modem lines: -1 unchanged, 0 off, 1 on
    int reading = -1;  // the caller takes what is sent: -1 unchanged, 0 stops, 1 takes it again
};

// One action of the scripted host of a real-line run, at a host time.
// Actions up to the first WAIT=TEXT are at host times from the start; those
// after a WAIT are at times from the moment it was met (its text had reached
// the caller and its own time had come), and each WAIT looks for its text in
// what came after the one before it met its text.
struct HostEvent {
    uint64_t at_ns = 0;
    // HUP, INT, TERM, KILL, SEGV, ABRT, WINCH (signals); HANGUP, STALL, READ, READ=BYTES_PER_SECOND,
    // XOFF, SEND=BYTES, DTR=0, DTR=1 (the caller); KEY=HEX (a sysop's key word, 0000 Ctrl-Break);
    // WAIT=TEXT. In BYTES and TEXT %HH is the byte of that hexadecimal value.
    std::string action;
};

struct Script {
    std::vector<std::pair<uint64_t, uint16_t>> keys;  // the sysop's keys: machine time, BIOS key word
    std::vector<LineEvent> line;  // the simulated caller (MachineConfig::sim_line)
    // DOORKIT_HOST and DOORKIT_PEER: a scripted host and the caller's side of
    // the line handed to this process (read end, write end), for tests of
    // the real program on real lines.
    std::vector<HostEvent> host;
    int peer_in = -1, peer_out = -1;
};

// The keys, the host's script and its peer from DOORKIT_KEYS, DOORKIT_HOST
// and DOORKIT_PEER.
Script script_from_environment();

}  // namespace pc
