#include "fuzz/harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kit/doorkit.h"
#include "kit/dropfile/fields.h"
#include "platform/machine.h"

char progname[] = "DOORKIT FUZZ";

namespace fuzz {

namespace {

const std::string& scratch_dir() {
    static const std::string dir = [] {
        pc::MachineConfig config;
        config.simulated = true;
        config.console = "none";
        pc::boot(config);
        char tmpl[] = "/tmp/doorkit-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        return std::string(tmpl);
    }();
    return dir;
}

void close_handle(int16_t handle) {
    pc::Regs r;
    r.ax.set_h(0x3E);
    r.bx.x = static_cast<uint16_t>(handle);
    pc::intr(0x21, r);
}

template <class T>
void release(T*& block) {
    pc::dos_free(block);
    block = nullptr;
}

}  // namespace

const char* input_file(const char* name, const uint8_t* data, size_t size) {
    static std::string path;
    path = scratch_dir() + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    close(fd);
    return path.c_str();
}

void release_reader(bool succeeded) {
    // A reader that fails closes what it opened; one that succeeds keeps it.
    if (succeeded) {
        if (dropfile_image) close_handle(dropfile_handle);
        if (users_buffer) close_handle(users_handle);
    }
    release(dropfile_image);
    release(dropfile_text);
    release(conferences);
    release(users_buffer);
}

}  // namespace fuzz
