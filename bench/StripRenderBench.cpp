// Lays out and renders a seven-cell strip (text, numeric bar, pie, two-series
// graph of 30 samples, state, temperature, spacer) into an image at device
// pixel ratio 2, the work of one tick of a status item.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXSpacerMenuBarCell.h"
#include "menubar/KVXStateMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "platform/qt/drawing/QtTextMeasurer.h"
#include "platform/qt/drawing/QtStripRenderer.h"

using namespace vantrel;

namespace {

// A status item that only keeps its length: the benchmark draws through the
// strip renderer itself.
class BenchStatusItem : public KVXStatusItem {
public:
    // The width read back below is whatever the view last passed to setLength.
    double length() const override { return length_; }
    void setLength(double length) override { length_ = length; }
    void setContent(KVXStatusItemContent* content) override { content_ = content; }
    KVXStatusItemContent* content() const override { return content_; }
    // Nothing to do here, since each iteration renders the strip itself.
    void setNeedsDisplay() override {}
    void drawStatusBarBackground(KVXCanvas&, const KVXRect&, bool) override {}
    void setMenu(std::shared_ptr<KVXMenu> menu) override { menu_ = std::move(menu); }
    std::shared_ptr<KVXMenu> menu() const override { return menu_; }
    void popUpMenu() override {}
    void cancelMenuTracking() override {}
    void setAutosaveName(const std::string&) override {}
    std::string autosaveName() const override { return {}; }
    void setRemovalAllowed(bool) override {}
    bool isVisible() const override { return true; }
    std::optional<KVXRect> screenFrame() const override { return std::nullopt; }

private:
    double length_ = 0;
    KVXStatusItemContent* content_ = nullptr;
    std::shared_ptr<KVXMenu> menu_;
};

// Each iteration changes every live cell's value, lays the strip out and renders it 22 points high
// at ratio 2.
void BM_LayOutAndRenderSevenCellStrip(benchmark::State& state) {
    KVXMenuBarView view;
    auto item = std::make_unique<BenchStatusItem>();
    // The raw pointer is taken before the move empties the unique_ptr; it is used only while the
    // view is alive.
    BenchStatusItem* status = item.get();
    view.setStatusItem(std::move(item));
    for (const char* code :
         {"KVXTextMenuBarCell:N", "KVXNumericMenuBarCell:B", "KVXNumericMenuBarCell:P", "KVXGraphMenuBarCell:2N",
          "KVXStateMenuBarCell:T", "KVXTemperatureMenuBarCell:N", "KVXSpacerMenuBarCell:N"}) {
        view.addMenuBarCell(KVXMenuBarCell::newMenuBarCellForStringCode(code));
    }
    // A reference dynamic_cast throws std::bad_cast on a type mismatch, so the codes above must
    // keep this order; the spacer at index 6 needs no handle.
    auto& text = dynamic_cast<KVXTextMenuBarCell&>(*view.menuBarCellAtIndex(0));
    auto& bar = dynamic_cast<KVXNumericMenuBarCell&>(*view.menuBarCellAtIndex(1));
    auto& pie = dynamic_cast<KVXNumericMenuBarCell&>(*view.menuBarCellAtIndex(2));
    auto& graph = dynamic_cast<KVXGraphMenuBarCell&>(*view.menuBarCellAtIndex(3));
    auto& light = dynamic_cast<KVXStateMenuBarCell&>(*view.menuBarCellAtIndex(4));
    auto& temperature = dynamic_cast<KVXTemperatureMenuBarCell&>(*view.menuBarCellAtIndex(5));
    text.setStringValue("CPU");
    // The graph is given its 30 samples before timing, so each timed iteration adds to a history
    // that is already full length.
    graph.setCapacity(30);
    graph.fillBufferWithDemoValues();

    const QtColorScheme scheme;
    long tick = 0;
    for (auto _ : state) {
        ++tick;
        // Values cycle through 0.00 to 0.99; for example, tick 137 gives 0.37, so the bar shows
        // 0.37, the pie 0.63 and the temperature 43.7. The light cycles through states 0, 1 and 2.
        const double value = static_cast<double>(tick % 100) / 100.0;
        bar.setDoubleValue(value);
        pie.setDoubleValue(1.0 - value);
        graph.addNewValueSecondaryValue(value, 1.0 - value);
        light.setActivityState(static_cast<int>(tick % 3));
        temperature.setCentigradeValue(40 + value * 10);
        // The refresh comes before rendering, so the width read below is the one the new values
        // produce.
        view.refreshCells();
        QImage image = renderStripImage(view, status->length(), 22, 2.0, scheme);
        benchmark::DoNotOptimize(image.constBits());
    }
    // Reports the width in points of the last strip drawn.
    state.counters["strip_width_pt"] = status->length();
}
BENCHMARK(BM_LayOutAndRenderSevenCellStrip)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Installed before any benchmark runs, so every cell measures its text through Qt.
    QtTextMeasurer::installForApplication();
    // Matches the height of 22 passed to renderStripImage.
    KVXMenuBarCell::setStatusBarThickness(22);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
