// The sysop's key decoder: terminal bytes to PC key words. The first byte
// is the size of the reads the bytes come in; the rest are the bytes. The
// keys are the same however the bytes are split, each byte makes at most
// one key, and bytes with no ESC and nothing from 80h up make one key each.
#include <cstdlib>
#include <vector>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/key_map.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

std::vector<uint16_t> words(const uint8_t* data, size_t size, size_t chunk, size_t& keys_made) {
    pc::KeyDecoder decoder;
    std::vector<pc::TerminalKey> keys;
    for (size_t at = 0; at < size; at += chunk) decoder.push(data + at, std::min(chunk, size - at), keys);
    decoder.flush(keys);
    require(!decoder.pending());
    keys_made = keys.size();
    std::vector<uint16_t> out;
    for (const pc::TerminalKey& k : keys)
        if (const uint16_t w = pc::bios_key_word(k)) out.push_back(w);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = data[0] % 16 + 1u;
    ++data, --size;
    size_t whole_keys = 0, split_keys = 0;
    const std::vector<uint16_t> whole = words(data, size, size ? size : 1, whole_keys);
    const std::vector<uint16_t> split = words(data, size, chunk, split_keys);
    require(whole == split);
    require(whole_keys <= size + 1);
    bool plain = true;
    for (size_t i = 0; i < size; ++i) plain = plain && data[i] != 0x1B && data[i] < 0x80;
    if (plain) require(whole_keys == size);
    return 0;
}
