/*
 * Gives fuzz targets a scratch machine, input files and cleanup between inputs in one process. A
 * target can pass its bytes to input_file and run a reader on the returned path. It then reports
 * the outcome to release_reader, which frees the kit's global buffers.
 */
#include "fuzz/harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kit/doorkit.h"
#include "kit/dropfile/fields.h"
#include "platform/machine.h"
#include "tests/fixtures/scratch_machine.h"

char progname[] = "DOORKIT FUZZ";

namespace fuzz {

namespace {

template <class T>
void release(T*& block) {
    pc::dos_free(block);
    block = nullptr;
}

}  // namespace

size_t QueuedLine::receive(uint8_t* data, size_t n) {
    size_t k = 0;
    for (; k < n && !incoming.empty(); ++k) {
        data[k] = incoming.front();
        incoming.pop_front();
    }
    return k;
}

pc::Machine& machine() {
    fixtures::scratch_dir();
    return pc::machine();
}

std::string scratch_path(const std::string& name) { return fixtures::scratch_dir() + "/" + name; }

const char* input_file(const char* name, const uint8_t* data, size_t size) {
    // Static, so the returned pointer stays valid until the next call changes it.
    static std::string path;
    path = scratch_path(name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    // A short write resumes at done; an empty input leaves an empty file.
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
        // Must run before release nulls the pointers that tell whether a handle is open.
        if (dropfile_image) pc::file_close(dropfile_handle);
        if (users_buffer) pc::file_close(users_handle);
    }
    release(dropfile_image);
    release(dropfile_text);
    release(conferences);
    release(users_buffer);
}

}  // namespace fuzz
