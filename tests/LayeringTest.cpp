// The include rules between the product's folders, checked over every C++
// file of the source tree: each `#include "..."` must name a file of the
// including file's own layer or of a layer it may use, and `#include <Q...>`
// (Qt) appears only where Qt is allowed. A broken rule fails with the file,
// the line and the rule.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A layer: the folder its files live in (below the source root), the layers
// its files may include (itself among them), whether it may use Qt, and why.
struct Layer {
    std::string_view folder;
    std::vector<std::string_view> mayInclude;
    bool mayIncludeQt;
    std::string_view reason;
};

// From low to high: foundation < instruments < menubar < agent, configuration
// < platform/linux < platform/qt < apps, and desktop on its own. The core
// layers may include every layer below them; the platform layers include
// exactly the layers they implement interfaces of or show.
const std::vector<Layer>& layers() {
    static const std::vector<Layer> kLayers = {
        {"foundation",
         {"foundation"},
         false,
         "the base of every other layer: values, property lists, logging, formatting, the run loop and the "
         "services' interfaces; it knows no measurement, cell or program"},
        {"instruments",
         {"foundation", "instruments"},
         false,
         "the instruments measure through the source interfaces they declare and know nothing of how a "
         "reading is shown"},
        {"menubar",
         {"foundation", "instruments", "menubar"},
         false,
         "cells, graphs and the strip view draw what they are given through a canvas; they know no item and "
         "no program"},
        {"agent",
         {"foundation", "instruments", "menubar", "agent"},
         false,
         "the agent's logic; the configuration application is another program, reached only through the "
         "settings and bus messages, so agent/ never includes configuration/"},
        {"configuration",
         {"foundation", "instruments", "menubar", "configuration"},
         false,
         "the configuration application's logic; the agent is another program, reached only through the "
         "settings and bus messages, so configuration/ never includes agent/"},
        {"platform/linux",
         {"foundation", "instruments", "configuration", "platform/linux"},
         false,
         "the Linux sources implement interfaces declared by instruments/ (readings) and configuration/ (login "
         "items) and hand back foundation values; they draw nothing, know no agent, and use neither Qt nor "
         "platform/qt, so the Qt-free tests and the fuzzers drive them"},
        {"platform/qt",
         {"foundation", "menubar", "agent", "configuration", "platform/qt"},
         true,
         "Qt implements what the programs draw, show and talk through (canvas, status bars, menus, windows, "
         "run loop, bus, HTTP); it takes no readings (instruments/ and platform/linux do) and never depends on "
         "the Linux sources: apps/ composes both"},
        {"apps",
         {"foundation", "instruments", "menubar", "agent", "configuration", "platform/linux", "platform/qt", "apps"},
         true,
         "the programs' main() compose the core and both platform layers"},
        {"desktop",
         {"desktop"},
         false,
         "vantrel-strip runs every second in each panel that shows a strip: no toolkit, no project library, "
         "only the C and C++ runtime; it talks to the agent through the runtime folder and the bus"},
    };
    return kLayers;
}

// Why the core layers, the Linux sources and the panel helper never include Qt.
constexpr std::string_view kWithoutQtReason =
    "the core and the Linux sources build and are tested without Qt (so every behaviour is tested without a "
    "display, and another toolkit is one more platform folder); vantrel-strip links no toolkit";

constexpr std::string_view kSourceExtensions[] = {".h", ".hpp", ".cpp", ".cc", ".cxx", ".inl", ".ipp"};

// The top-level folders the product's C++ files live in (platform/ whole, so
// that a file in a platform folder without a layer is caught).
constexpr std::string_view kProductFolders[] = {"foundation",    "instruments", "menubar", "agent",
                                                "configuration", "platform",    "apps",    "desktop"};

struct Violation {
    std::string file;  // from the source root
    int line = 0;      // 0: the file as a whole
    std::string message;
};

// The layer a path (from the source root, '/'-separated) belongs to: the one
// with the longest folder that starts the path.
const Layer* layerOf(std::string_view path) {
    const Layer* found = nullptr;
    for (const Layer& layer : layers()) {
        const std::string_view folder = layer.folder;
        if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/' &&
            (!found || folder.size() > found->folder.size()))
            found = &layer;
    }
    return found;
}

std::string joined(const std::vector<std::string_view>& folders) {
    std::string text;
    for (std::string_view folder : folders) text += (text.empty() ? "" : ", ") + std::string(folder);
    return text;
}

// The target of an include directive and whether it is quoted (else <...>);
// none for any other line.
std::optional<std::pair<std::string, bool>> includeTarget(std::string_view line) {
    auto skipBlanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skipBlanks();
    if (!line.starts_with('#')) return std::nullopt;
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with("include")) return std::nullopt;
    line.remove_prefix(7);
    skipBlanks();
    if (line.empty() || (line.front() != '"' && line.front() != '<')) return std::nullopt;
    const bool quoted = line.front() == '"';
    const auto end = line.find(quoted ? '"' : '>', 1);
    if (end == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(line.substr(1, end - 1)), quoted};
}

// Where a quoted include leads, from the source root. Names without a folder
// and names starting with "./" or "../" are found next to the including file
// (as the compiler looks first); every other name is written from the root.
std::string resolvedInclude(std::string_view includingFile, const std::string& target) {
    const bool besideFile =
        target.find('/') == std::string::npos || target.starts_with("./") || target.starts_with("../");
    const fs::path path = besideFile ? fs::path(includingFile).parent_path() / target : fs::path(target);
    return path.lexically_normal().generic_string();
}

// Every include of `text` (the file at `path` from the source root) that
// breaks a rule.
std::vector<Violation> checkSource(std::string_view path, std::string_view text) {
    const Layer* layer = layerOf(path);
    if (!layer) return {{std::string(path), 0, "belongs to no layer: give its folder a row in the layer table"}};
    std::vector<Violation> violations;
    std::istringstream lines{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const auto include = includeTarget(line);
        if (!include) continue;
        const auto& [target, quoted] = *include;
        auto report = [&](std::string message) {
            violations.push_back({std::string(path), number, std::move(message)});
        };
        if (!quoted) {
            if (target.starts_with('Q') && !layer->mayIncludeQt)
                report(fmt::format("#include <{}> is Qt: {} never includes Qt ({})", target, layer->folder,
                                   kWithoutQtReason));
            continue;
        }
        const std::string resolved = resolvedInclude(path, target);
        const Layer* included = layerOf(resolved);
        if (!included) {
            report(
                fmt::format("#include \"{}\" names no file of a layer (includes are written from the source "
                            "root; tests/, bench/ and fuzz/ are no product code)",
                            target));
        } else if (std::find(layer->mayInclude.begin(), layer->mayInclude.end(), included->folder) ==
                   layer->mayInclude.end()) {
            report(fmt::format("#include \"{}\" reaches {}: {} may include only {} ({})", target, included->folder,
                               layer->folder, joined(layer->mayInclude), layer->reason));
        }
    }
    return violations;
}

bool isSourceFile(const fs::path& path) {
    const std::string name = path.filename().string();
    return std::any_of(std::begin(kSourceExtensions), std::end(kSourceExtensions),
                       [&name](std::string_view extension) { return name.ends_with(extension); });
}

struct TreeCheck {
    std::vector<Violation> violations;
    // Per layer folder: how many files were read and how many quoted includes they hold.
    std::map<std::string, std::pair<int, int>> filesAndIncludes;
};

// Reads every C++ file of the product folders below `root`.
TreeCheck checkTree(const fs::path& root) {
    TreeCheck check;
    for (std::string_view folder : kProductFolders) {
        std::error_code error;
        if (!fs::is_directory(root / folder, error)) continue;
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder, error))
            if (entry.is_regular_file() && isSourceFile(entry.path())) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::string relative = file.lexically_relative(root).generic_string();
            std::ifstream stream(file, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
            auto found = checkSource(relative, text);
            check.violations.insert(check.violations.end(), found.begin(), found.end());
            if (const Layer* layer = layerOf(relative)) {
                auto& [files, includes] = check.filesAndIncludes[std::string(layer->folder)];
                ++files;
                std::istringstream lines(text);
                for (std::string line; std::getline(lines, line);)
                    if (auto include = includeTarget(line); include && include->second) ++includes;
            }
        }
    }
    return check;
}

TEST(Layering, EveryProductIncludeKeepsToItsLayer) {
    const TreeCheck check = checkTree(VANTREL_SOURCE_DIR);
    for (const Violation& violation : check.violations)
        ADD_FAILURE_AT(violation.file.c_str(), violation.line) << violation.message;
    // Every layer was found and read: a moved folder or a wrong source root
    // must not pass as a clean tree.
    for (const Layer& layer : layers()) {
        const auto it = check.filesAndIncludes.find(std::string(layer.folder));
        ASSERT_NE(it, check.filesAndIncludes.end()) << layer.folder << ": no C++ file read";
        EXPECT_GT(it->second.second, 0) << layer.folder << ": no quoted include read";
    }
}

TEST(Layering, RulesAcceptLowerLayersAndRejectTheRest) {
    struct Case {
        const char* file;
        const char* line;
        const char* brokenRule;  // a part of the message; empty: no rule broken
    };
    const Case cases[] = {
        // Each core layer includes itself and the layers below it, never above.
        {"foundation/KVXLog.cpp", "#include \"foundation/KVXValue.h\"", ""},
        {"foundation/KVXLog.cpp", "#include \"agent/KVXMonitorItem.h\"",
         "reaches agent: foundation may include only foundation ("},
        {"instruments/KVXCPULoadInstrument.cpp", "#include \"menubar/KVXCanvas.h\"",
         "reaches menubar: instruments may include only foundation, instruments ("},
        {"menubar/KVXMenu.cpp", "#include \"instruments/KVXSources.h\"", ""},
        {"menubar/KVXMenu.cpp", "#include \"agent/KVXTopicTable.h\"", "reaches agent: menubar may include only"},
        // The two programs' logic never meet, either way.
        {"agent/KVXTopicTable.cpp", "#include \"configuration/DiskTopic.h\"", "reaches configuration: agent"},
        {"configuration/DiskTopic.cpp", "  #  include   \"agent/KVXTopicTable.h\"", "reaches agent: configuration"},
        {"configuration/DiskTopic.cpp", "#include \"menubar/KVXMenuBarCell.h\"", ""},
        // No Qt in the core, the Linux sources or the panel helper.
        {"configuration/DiskTopic.cpp", "#include <QString>", "<QString> is Qt: configuration never includes Qt"},
        {"foundation/KVXLog.cpp", "#include <QtCore/QObject>", "foundation never includes Qt"},
        {"platform/linux/LinuxProcFile.cpp", "#include <QFile>", "platform/linux never includes Qt"},
        {"desktop/genmon/main.cpp", "#include <QCoreApplication>", "desktop never includes Qt"},
        {"foundation/KVXLog.cpp", "#include <queue>", ""},
        // The Linux sources: instruments' and configuration's interfaces, nothing drawn, no agent, no Qt side.
        {"platform/linux/LinuxCPUTickSource.h", "#include \"instruments/KVXCPUTickSource.h\"", ""},
        {"platform/linux/XdgAutostartSource.h", "#include \"configuration/KVXLoginItemSource.h\"", ""},
        {"platform/linux/LinuxCPUTickSource.cpp", "#include \"menubar/KVXCanvas.h\"", "reaches menubar"},
        {"platform/linux/LinuxCPUTickSource.cpp", "#include \"agent/KVXMonitorItem.h\"", "reaches agent"},
        {"platform/linux/LinuxCPUTickSource.cpp", "#include \"platform/qt/services/QtRunLoop.h\"",
         "reaches platform/qt: platform/linux may include only"},
        // Qt: the agent's and the configuration's services, never readings or Linux sources.
        {"platform/qt/statusbar/AppletStatusBar.cpp", "#include \"agent/KVXTopicTable.h\"", ""},
        {"platform/qt/statusbar/AppletStatusBar.cpp", "#include <QObject>", ""},
        {"platform/qt/configuration/DeviceTopicPage.cpp", "#include \"configuration/DiskTopic.h\"", ""},
        {"platform/qt/menus/QtMenu.cpp", "#include \"platform/linux/LinuxProcFile.h\"",
         "reaches platform/linux: platform/qt may include only"},
        {"platform/qt/drawing/QPainterCanvas.cpp", "#include \"instruments/KVXSources.h\"", "reaches instruments"},
        // The programs compose everything; the panel helper stands alone.
        {"apps/vantrel-menu/main.cpp", "#include \"platform/linux/LinuxOSRelease.h\"", ""},
        {"apps/ProgramServices.cpp", "#include \"tests/support/TempDir.h\"", "names no file of a layer"},
        {"desktop/genmon/main.cpp", "#include \"foundation/KVXLog.h\"", "reaches foundation: desktop may include"},
        // Paths beside the including file count where they lead.
        {"foundation/KVXLog.cpp", "#include \"../agent/KVXMonitorItem.h\"", "reaches agent: foundation"},
        {"agent/KVXTopicTable.cpp", "#include \"KVXMonitorItem.h\"", ""},
        {"platform/qt/statusbar/TrayStatusBar.cpp", "#include \"TrayStatusBar.moc\"", ""},
        // Lines that only look like includes.
        {"foundation/KVXLog.cpp", "// #include \"agent/KVXMonitorItem.h\"", ""},
        {"foundation/KVXLog.cpp", "#define INCLUDE \"agent/KVXMonitorItem.h\"", ""},
        // A folder without a row is no layer.
        {"platform/mac/MacCPUTickSource.cpp", "#include \"foundation/KVXLog.h\"", "belongs to no layer"},
    };
    for (const Case& c : cases) {
        const auto violations = checkSource(c.file, c.line);
        if (std::string_view(c.brokenRule).empty()) {
            EXPECT_TRUE(violations.empty()) << c.file << ": " << c.line << " -> " << violations.front().message;
        } else {
            ASSERT_EQ(violations.size(), 1u) << c.file << ": " << c.line;
            EXPECT_NE(violations[0].message.find(c.brokenRule), std::string::npos)
                << c.file << ": " << c.line << " -> " << violations[0].message;
        }
    }
}

TEST(Layering, TreeCheckNamesTheFileAndLineOfEachBrokenRule) {
    vantrel::test::TempDir root;
    root.write("foundation/KVXA.h",
               "#pragma once\n\n#include <string>\n#include \"foundation/KVXB.h\"\n#include \"agent/KVXC.h\"\n");
    root.write("foundation/KVXB.h", "#pragma once\n");
    root.write("platform/qt/menus/deep/Deep.cpp", "#include <QMenu>\n\n#include \"platform/linux/LinuxE.h\"\n");
    root.write("platform/mac/MacSource.cpp", "#include \"foundation/KVXB.h\"\n");
    // Not C++: never read.
    root.write("desktop/gnome/extension.js", "#include \"foundation/KVXB.h\"\n");
    root.write("agent/notes.txt", "#include \"configuration/Topic.h\"\n");

    const TreeCheck check = checkTree(root.path());
    std::vector<std::pair<std::string, int>> found;
    for (const Violation& violation : check.violations) found.emplace_back(violation.file, violation.line);
    EXPECT_EQ(found, (std::vector<std::pair<std::string, int>>{{"foundation/KVXA.h", 5},
                                                               {"platform/mac/MacSource.cpp", 0},
                                                               {"platform/qt/menus/deep/Deep.cpp", 3}}));
    EXPECT_EQ(check.filesAndIncludes.at("foundation"), (std::pair{2, 2}));
    EXPECT_EQ(check.filesAndIncludes.at("platform/qt"), (std::pair{1, 1}));
    EXPECT_FALSE(check.filesAndIncludes.contains("desktop"));
}

}  // namespace
