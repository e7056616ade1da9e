#include "platform/boot.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include <unistd.h>

#include <cstring>

#include "platform/bios/bios.h"
#include "platform/consoles/tty_console.h"
#include "platform/dos/dos.h"
#include "platform/dos/files.h"
#include "platform/host_services.h"
#include "platform/lines/lines.h"
#include "platform/pc_host.h"
#include "platform/process/scripted_host.h"
#include "platform/process/signal_watch.h"
#include "platform/process/crash_line.h"
#include "platform/process/signals.h"
#include "platform/settings/settings.h"

namespace pc {

using detail::the_machine;

namespace {

// The CPU at power-on: whatever the program does first (a port access, an
// interrupt, even with interrupts disabled) boots the machine and is then
// done on it.
void boot_first() {
    if (!the_machine) detail::boot_from_environment();
}

uint8_t power_on_read(void*, uint16_t port) {
    boot_first();
    return cpu().bus.in(port);
}

void power_on_write(void*, uint16_t port, uint8_t value) {
    boot_first();
    cpu().bus.out(port, value);
}

template <uint8_t kVector>
void power_on_vector(Regs& r) {
    boot_first();
    cpu().vectors[kVector](r);
}

template <size_t... kVectors>
constexpr auto power_on_vectors(std::index_sequence<kVectors...>) {
    struct Table {
        Handler vectors[256];
    };
    return Table{{power_on_vector<static_cast<uint8_t>(kVectors)>...}};
}

constexpr auto kPowerOnVectors = power_on_vectors(std::make_index_sequence<256>{});

// What a caller's line sees of the machine.
HostLink host_link(Machine& m) { return HostLink{m.clock(), host_signals::ending()}; }

// The serial card on the bus, wired to the caller's line the settings name
// (the scripted caller of simulated runs, or a host line), behind the
// caller's terminal layer when asked.
void plug_serial(Machine& m, const std::vector<LineEvent>& script) {
    const MachineConfig& c = m.config();
    const TerminalWish& wish = m.settings().terminal;
    std::unique_ptr<SerialLine> line;
    if (c.sim_line) {
        line = make_sim_line(host_link(m), script);
    } else if (!c.line.empty()) {
        std::string error = m.settings().line_problem;
        const bool ask_charset = wish.charset == TerminalWish::Charset::automatic;
        if (error.empty()) line = open_host_line(m.settings().line, host_link(m), error, ask_charset);
        // The door then runs with no caller on the line, and ends at open
        // for want of carrier.
        if (!line) std::fprintf(stderr, "DOORKIT_LINE=%s: %s\n", c.line.c_str(), error.c_str());
    }
    line = with_terminal_layer(std::move(line), wish);
    auto card = std::make_unique<Uart>(m.bus(), m.pic(), m.clock(), c.uart_16550, c.sim_line ? c.line_bps : 0);
    Uart& uart = *card;
    if (c.uart_base)
        uart.plug_in_at(c.uart_base, c.uart_irq);
    else
        uart.plug_in_anywhere(c.uart_irq);
    m.plug_uart(std::move(card));
    uart.attach_line(std::move(line));
    uart.reset();  // powered on with the line already connected: no modem-line changes to report
}

// The sysop's console: the terminal the door was started on, or none
// (headless: the screen lives in memory only).
//   DOORKIT_CONSOLE=tty   draw on stdout and read keys from stdin, unless
//                         that terminal is the caller's own line
//   DOORKIT_CONSOLE=none  headless
//   DOORKIT_CONSOLE=unix:PATH
//                         headless here, the console served on a Unix
//                         socket at PATH (socket_console.h) from the time
//                         the drop file has told the node
//   unset or empty        the terminal only where a sysop started the door
//                         by hand: a local call, a listen: line, or a serial
//                         device that is not the door's stdin or stdout.
//                         Where the board hands the caller over (stdio,
//                         fd:N, tcp:, a DOOR32.SYS socket handle) the
//                         terminal is the board's, and may be relayed to the
//                         caller: nothing is drawn on it, its modes are left
//                         alone and no key is read from it.
// Without a line setting, whether the drop file hands a socket over is known
// only once it is read: until settle_console the terminal is not touched.
bool console_pending = false;

void attach_tty(Machine& m) {
    if (auto console = make_tty_console(m.console_link(), 0, 1)) m.plug_console(std::move(console));
}

void attach_console(Machine& m) {
    using Kind = ConsoleSetting::Kind;
    const Kind kind = m.settings().console.kind;
    console_pending = false;
    if (kind == Kind::none || kind == Kind::socket) return;
    const bool named = kind == Kind::tty;
    if (!isatty(0) || (!named && !isatty(1))) {
        // Asked for by name, it must not be missing without a word (where
        // standard error is not the caller's line).
        if (named) host_report("DOORKIT_CONSOLE=tty: standard input is not a terminal (no local screen)");
        return;
    }
    if (m.on_callers_line(0) || m.on_callers_line(1)) {
        if (named) host_report("DOORKIT_CONSOLE=tty: the terminal is the caller's line (no local screen)");
        return;
    }
    if (named) return attach_tty(m);
    switch (m.settings().line.kind) {
        case LineSetting::Kind::none: console_pending = true; return;
        case LineSetting::Kind::listen:
        case LineSetting::Kind::device: return attach_tty(m);
        default: return;  // handed over by the board
    }
}

}  // namespace

void attach_socket_console(Machine& m, const std::string& pattern, const CallFacts& call) {
    if (auto console = make_socket_console(m.console_link(), pattern, call)) m.plug_console(std::move(console));
}

void settle_console(const char* node, const char* caller, const char* program) {
    Machine& m = machine();
    if (m.settings().console.kind == ConsoleSetting::Kind::socket) {
        const CallFacts call{node ? node : "", caller ? caller : "", program ? program : ""};
        attach_socket_console(m, m.settings().console.path, call);
        return;
    }
    if (!console_pending) return;
    console_pending = false;
    if (m.handed_line_fd() < 0) attach_tty(m);
}

const char* attach_line_handle(int32_t handle) {
    const int fd = static_cast<int>(handle);
    struct stat st {};
    if (handle < 0 || fcntl(fd, F_GETFD) < 0 || fstat(fd, &st) != 0) return "no open descriptor";
    if (!S_ISSOCK(st.st_mode)) return "not a socket";
    int type = 0;
    socklen_t len = sizeof type;
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0)
        return "not a connected stream socket";
    Machine& m = machine();
    Uart* uart = m.uart();
    if (!uart) return "no serial card";
    // Programs the door runs (a DOS shell) must not hold the caller's line.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    std::unique_ptr<SerialLine> line = make_telnet_line(make_fd_line(fd, fd, true, host_link(m)), false);
    uart->attach_line(with_terminal_layer(std::move(line), m.settings().terminal));
    m.set_handed_line_fd(fd);
    return nullptr;
}

constinit Cpu detail::the_cpu{kPowerOnVectors.vectors, power_on_read, power_on_write};

void detail::take_interrupts() {
    boot_first();
    the_machine->scheduler().take_interrupts();
}

Machine& detail::boot_from_environment() {
    boot(config_from_environment(), script_from_environment());
    return *the_machine;
}

void boot(const MachineConfig& config, const Script& script) {
    // The machine lives until the process ends, or until a power-on reset
    // once it has left: no handler runs against a half-torn-down machine.
    the_machine = new Machine(config);
    Machine& m = *the_machine;
    install_bios(m);
    install_dos(m);
    for (const auto& [at_ns, key] : script.keys) {
        const uint16_t k = key;
        m.scheduler().at(at_ns, [&m, k] { m.press(k); });
    }
    host_signals::install(&m.bus().attention);
    // First, so that a pass takes the host's signals before anything else.
    m.plug(make_signal_watch(m, m.clock(), m.running_program()));
    // A line that waits for its caller waits with the sysop's terminal still
    // as it was, so that Ctrl-C there gives up the wait.
    plug_serial(m, script.line);
    attach_console(m);
    attach_host_end(m);
    if (auto host = make_scripted_host(m.clock(), m, script, config.observe_dir)) m.plug(std::move(host));
    // A program that returns from main or calls exit() leaves as DOS 4Ch
    // would: nothing it sent may stay behind in the UART or the line.
    static bool exit_path_hooked = false;
    if (!exit_path_hooked) {
        exit_path_hooked = true;
        on_exit(
            [](int status, void*) {
                if (the_machine) the_machine->leave_from_exit(status);
            },
            nullptr);
    }
}

void power_on_reset() {
    if (the_machine) {
        the_machine->leave(0);
        delete the_machine;
        the_machine = nullptr;
    }
    Cpu& c = detail::the_cpu;
    c.bus.reset();
    c.bus.set_unclaimed(nullptr, power_on_read, power_on_write);
    c.bus.on_idle_poll(nullptr, nullptr);
    c.bus.attention.want_pass();
    std::copy(std::begin(kPowerOnVectors.vectors), std::end(kPowerOnVectors.vectors), std::begin(c.vectors));
    c.interrupt_flag = true;
    c.entries = 0;
    c.keyboard = nullptr;
    reset_dos_files();
    console_pending = false;
    host_signals::forget();
    settings::forget_command_line();
    forget_crash_line();
    forget_host_reports();
}

}  // namespace pc
