/*
 * For topics of the named classes only, makes a page whose two strips are strip views the page
 * owns: the layout strip and the palette.
 */
#include "configuration/KVXStripOnlyPageLoader.h"

#include "configuration/ConfigurationTopic.h"

namespace vantrel {

namespace {

class StripOnlyPage : public KVXTopicPage {
public:
    KVXMenuBarCellStrip* menuBarSimulatorView() override { return &layout_; }
    KVXMenuBarCellStrip* menuBarSourceView() override { return &palette_; }

private:
    KVXMenuBarSimulatorView layout_;
    KVXMenuBarSimulatorView palette_;
};

}  // namespace

KVXStripOnlyPageLoader::KVXStripOnlyPageLoader(std::set<std::string, std::less<>> classNames)
    : classNames_(std::move(classNames)) {}

std::unique_ptr<KVXTopicPage> KVXStripOnlyPageLoader::loadPageForTopic(ConfigurationTopic& owner) {
    // A class name outside the set gets null, so that topic has no page.
    if (!classNames_.contains(owner.className())) return nullptr;
    return std::make_unique<StripOnlyPage>();
}

}  // namespace vantrel
