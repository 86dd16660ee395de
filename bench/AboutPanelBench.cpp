// One step of the about panel's credits animation, offscreen: the credits
// scroll by one point and their area (text and curtain) is painted again, as
// happens every 0.03 s while the panel is the active window. The counter
// core_share_pct gives the share of one processor core the animation takes
// at that rate (33 steps a second).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTextBrowser>
#include <cstdlib>
#include <memory>

#include "foundation/KVXBundle.h"
#include "foundation/KVXServices.h"
#include "platform/qt/about/KVXAboutPanel.h"

using namespace vantrel;

namespace {

void BM_CreditsAnimationStep(benchmark::State& state) {
    KVXAboutPanel panel;
    panel.openAboutPanel();
    QCoreApplication::processEvents();
    // The credits move on their own only while a timer runs; here each
    // iteration is one step.
    panel.stopAnimation();
    QWidget* creditsArea = panel.creditsText()->parentWidget();
    for (auto _ : state) {
        panel.stepAnimation();
        creditsArea->repaint();
    }
    state.counters["credits_end_pt"] = panel.creditsText()->verticalScrollBar()->maximum();
    // CPU time per step x 33.3 steps a second, in per cent of one core.
    state.counters["core_share_pct"] =
        benchmark::Counter(KVXAboutPanelCreditsAnimation::kStepInterval / 100.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    panel.closeAboutPanel();
}
BENCHMARK(BM_CreditsAnimationStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The configuration application's bundle as the build lays it out, with
    // its credits, icon and logo.
    KVXServices services;
    services.mainBundle = std::make_shared<KVXBundle>(VANTREL_APP_CONTENTS);
    KVXServices::install(services);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
