// From a drop on a topic's layout strip to the layout stored: the drop
// (performDragOperation), the change notification, and the topic that
// observes it writing "MenuBarConfiguration" into the settings file on disk
// (locked, written, flushed and renamed, as every settings write is). The
// target is under 20 ms per drop.
//
// Two kinds of drop: a palette cell copied into the strip (the strip is
// emptied again outside the timing), and a cell moved within the strip.
// Each drop stores a layout that differs from the one stored before.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "configuration/ConfigurationTopic.h"
#include "configuration/KVXMenuBarSimulatorView.h"
#include "configuration/KVXTopicPage.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXTopicCatalogue.h"
#include "menubar/KVXMenuBarCell.h"
#include "platform/linux/XdgPreferencesStore.h"

using namespace vantrel;
using View = KVXMenuBarSimulatorView;

namespace {

constexpr const char* kDomain = "com.veltrax.demo.vantrel";

// The processor topic's page: its palette and its layout strip.
class StripPage : public KVXTopicPage {
public:
    StripPage() {
        palette.setFrame(KVXRect(0, 0, View::kMaximumStripWidth, KVXMenuBarCell::statusBarThickness()));
        layout.setFrame(palette.frame());
    }
    KVXMenuBarCellStrip* menuBarSimulatorView() override { return &layout; }
    KVXMenuBarCellStrip* menuBarSourceView() override { return &palette; }

    View palette;
    View layout;
};

class StripPageLoader : public KVXTopicPageLoader {
public:
    std::unique_ptr<KVXTopicPage> loadPageForTopic(ConfigurationTopic&) override {
        auto page = std::make_unique<StripPage>();
        loaded = page.get();
        return page;
    }
    StripPage* loaded = nullptr;
};

// A settings folder of its own, removed at the end.
class SettingsFolder {
public:
    SettingsFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "strip-drop-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~SettingsFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// The processor topic with a page, writing its settings into the folder.
struct TopicOnDisk {
    TopicOnDisk() {
        KVXMenuBarCell::setStatusBarThickness(22);
        KVXServices services;
        services.applicationIdentifier = kDomain;
        services.preferences = std::make_shared<XdgPreferencesStore>(folder.path, "benchmachine");
        KVXServices::install(services);
        topic.init(&loader);
        page = loader.loaded;
        for (const char* code : {"KVXStateMenuBarCell:T", "KVXNumericMenuBarCell:P", "KVXSpacerMenuBarCell:N"})
            page->palette.addMenuBarCellToolTipString(KVXMenuBarCell::newMenuBarCellForStringCode(code));
        for (const char* code : {"KVXNumericMenuBarCell:P", "KVXNumericMenuBarCell:B", "KVXStateMenuBarCell:T"})
            page->layout.addMenuBarCellToolTipString(KVXMenuBarCell::newMenuBarCellForStringCode(code));
    }
    ~TopicOnDisk() { KVXServices::install(KVXServices()); }

    // The description the source strip hands out for its cell at the index.
    static View::DraggingInfo dragOf(View& source, std::size_t index, KVXPoint at) {
        const KVXMenuBarCell* cell = source.menuBarCellAtIndex(index);
        source.mouseDown({cell->offset() + 1, 1});
        return {&source, source.pasteboardItemProvideDataForType(View::kCellPasteboardType),
                View::draggingSessionSourceOperationMaskForDraggingContext(true), at};
    }
    // Whether the stored layout has `count` cells.
    bool storedLayoutHas(std::size_t count) {
        const KVXDictionary stored =
            KVXServices::current().preferences->copyDomain(kDomain, KVXPreferencesScope::CurrentHost);
        const KVXValue* layout = KVXFind(stored, "ProcessorTopic-MenuBarConfiguration");
        return layout && layout->isArray() && layout->arrayValue().size() == count;
    }

    SettingsFolder folder;
    StripPageLoader loader;
    ConfigurationTopic topic{std::string(KVXTopicCatalogue::kProcessorTopic)};
    StripPage* page = nullptr;
};

void BM_PaletteCellDroppedIntoLayoutStrip(benchmark::State& state) {
    TopicOnDisk setup;
    if (setup.folder.path.empty()) {
        state.SkipWithError("no settings folder");
        return;
    }
    View& layout = setup.page->layout;
    // Two palette cells in turn, so that every drop stores another layout
    // (the store skips writing a value it already holds).
    const View::DraggingInfo drops[] = {TopicOnDisk::dragOf(setup.page->palette, 0, {1, 1}),
                                        TopicOnDisk::dragOf(setup.page->palette, 1, {1, 1})};
    std::size_t turn = 0;
    for (auto _ : state) {
        const View::DraggingInfo& info = drops[turn++ % 2];
        layout.draggingEntered(info);
        if (!layout.performDragOperation(info)) {
            state.SkipWithError("the drop was refused");
            return;
        }
        state.PauseTiming();
        layout.removeMenuBarCellAtIndex(0);
        state.ResumeTiming();
    }
    if (!setup.storedLayoutHas(4)) state.SkipWithError("the layout was not stored");
}
BENCHMARK(BM_PaletteCellDroppedIntoLayoutStrip)->Unit(benchmark::kMillisecond);

void BM_LayoutCellMovedWithinStrip(benchmark::State& state) {
    TopicOnDisk setup;
    if (setup.folder.path.empty()) {
        state.SkipWithError("no settings folder");
        return;
    }
    View& layout = setup.page->layout;
    for (auto _ : state) {
        state.PauseTiming();
        const View::DraggingInfo info = TopicOnDisk::dragOf(layout, 0, {300, 1});
        state.ResumeTiming();
        layout.draggingEntered(info);
        if (!layout.performDragOperation(info)) {
            state.SkipWithError("the drop was refused");
            return;
        }
        layout.draggingSessionEndedAtPointOperation({300, 1}, View::DragOperationMove);
    }
    if (!setup.storedLayoutHas(3)) state.SkipWithError("the layout was not stored");
}
BENCHMARK(BM_LayoutCellMovedWithinStrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
