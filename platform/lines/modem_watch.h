// A serial port's modem lines watched while the machine sleeps. A waiting
// door sleeps until its next minute mark, and the carrier is read only when
// the machine wakes: a thread of its own waits in TIOCMIWAIT for any of the
// port's input lines (DCD, DSR, CTS, RI) to move, and then makes a
// descriptor readable, which every wait of the machine polls, so that a
// carrier that goes wakes the door whenever it goes. The thread takes no
// signal (the main line keeps them all) and touches nothing of the machine.
#pragma once

#include <memory>

namespace pc {

class ModemWatch {
public:
    // Starts watching the port on `tty_fd`, which must stay open while this
    // lives.
    explicit ModemWatch(int tty_fd);
    ~ModemWatch();
    ModemWatch(const ModemWatch&) = delete;
    ModemWatch& operator=(const ModemWatch&) = delete;

    // Readable once a line may have moved since the last drain().
    int fd() const;
    void drain();
    // False once the port's driver cannot wait for a change (or no thread
    // could be started): whoever reads the lines must then look at them by
    // itself, at intervals.
    bool watching() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace pc
