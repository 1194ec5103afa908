// The work of the file-readers fuzzing target, shared by its libFuzzer entry point and by the test that replays
// the kept inputs: the first byte picks one of the charter's readers, the rest is the file's text.
#pragma once

#include <string_view>

namespace duru::fuzz {

void file_readers_input(std::string_view bytes);

}  // namespace duru::fuzz
