// Arbitrary bytes into the property-list reader. Besides not crashing (the
// sanitizers and libplist's own assertions watch), the reader keeps two
// promises checked here: a refusal logs exactly one line, and whatever it
// accepts can be written out and read again, settling after one round on the
// same text (the settings store writes only what it can read back).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/KVXLog.h"
#include "foundation/KVXPropertyList.h"

using namespace vantrel;

namespace {

std::size_t logLines = 0;

[[noreturn]] void failure(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KVXLog::setSink([](std::string_view) { ++logLines; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    logLines = 0;
    auto value = KVXPropertyList::fromXML(input, "fuzz input");
    if (!value) {
        if (logLines != 1) failure("a refused input did not log exactly one line", input);
        return 0;
    }
    if (logLines != 0) failure("an accepted input logged a line", input);

    auto written = KVXPropertyList::toXML(*value);
    if (!written) failure("an accepted value cannot be written", input);
    auto reread = KVXPropertyList::fromXML(*written, "written value");
    if (!reread) failure("a written value cannot be read back", *written);
    auto rewritten = KVXPropertyList::toXML(*reread);
    if (!rewritten || *rewritten != *written) failure("a written value does not read back the same", *written);
    return 0;
}
