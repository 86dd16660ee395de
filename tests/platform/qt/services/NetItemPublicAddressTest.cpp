// The network item with public addresses switched on, over the Qt HTTP client
// and a local reflector: the served addresses reach the open menu.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "agent/KVXNetMonitorItem.h"
#include "agent/KVXTextPairView.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXSources.h"
#include "instruments/KVXWANIPAddress.h"
#include "platform/qt/services/QtHTTPClient.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/FakeNetworkConfigurationStore.h"
#include "tests/support/FakeNetworkInterfaceSource.h"
#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/TestServices.h"
#include "tests/support/TestStatusBar.h"
#include "tests/support/qt/LocalHTTPServer.h"

using namespace vantrel;

namespace {

TEST(NetItemPublicAddressTest, TheMenuShowsTheServedAddresses) {
    QApplication& application = test::qtTestApplication();
    (void)application;
    // Each address is served with a trailing newline, but the comparison at the end expects the
    // menu to show the text without it.
    test::LocalHTTPServer server({{"/4", {.body = "203.0.113.7\n"}}, {"/6", {.body = "2001:db8::7\n"}}});
    ASSERT_TRUE(server.listensOnIPv4());

    test::TestServices services{"com.veltrax.demo.vantrelmenu"};
    test::FixedTextMeasurerScope metrics;
    auto bar = std::make_shared<test::TestStatusBar>();
    KVXServices installed = KVXServices::current();
    installed.statusBar = bar;
    installed.httpClient = std::make_shared<QtHTTPClient>();
    KVXServices::install(installed);
    // Reflector 1's IPv4 and IPv6 keys point at the two local paths, and setServiceProvider(1)
    // below selects the keys numbered 1.
    for (const auto& [key, path] : {std::pair{"KVXWANReflector1IPv4", "/4"}, std::pair{"KVXWANReflector1IPv6", "/6"}})
        services.preferences->setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost, key,
                                       KVXValue(server.url(path)));
    KVXWANIPAddress::setServiceProvider(1);

    test::InstalledNetworkInterfaceSource interfaces;
    // The previous sources are kept so that the network configuration store can be put back at the
    // end.
    const KVXSources previous = KVXSources::current();
    KVXSources sources = previous;
    sources.networkConfiguration = std::make_shared<test::FakeNetworkConfigurationStore>();
    KVXSources::install(sources);

    std::string shown;
    {
        // The item lives only in this block, so it is destroyed before the request count is
        // checked and the sources are restored.
        auto item = KVXMonitorItem::create<KVXNetMonitorItem>(KVXArray{"KVXTextMenuBarCell:2"});
        ASSERT_TRUE(item);
        auto& net = static_cast<KVXNetMonitorItem&>(*item);
        // Nothing is asked while the addresses are not shown.
        EXPECT_TRUE(server.requestsFor("/4").empty());
        // Switching this preference on is what makes wanIPAddress() exist and start its lookups.
        net.handleChangeOfUserDefaultWithKeyValue("NetworkTopic-ShouldGetWANAddress", true);
        ASSERT_TRUE(net.wanIPAddress());
        // spinUntil keeps polling until both address families have finished looking up.
        EXPECT_TRUE(test::spinUntil(
            [&] { return !net.wanIPAddress()->isLookingUp(false) && !net.wanIPAddress()->isLookingUp(true); }));
        net.openAttachedMenu();
        // There are two lines, one for each family, and each pair view's right cell holds one
        // address. A view that has already expired adds nothing, so the comparison below would
        // fail.
        EXPECT_EQ(net.lineCountWAN(), 2u);
        if (auto first = net.wanTextPairView().lock()) shown = first->rightTextCell().stringValue;
        if (auto second = net.wanTextPairView2().lock()) shown += " " + second->rightTextCell().stringValue;
    }
    EXPECT_EQ(shown, "203.0.113.7 2001:db8::7");
    // Exactly one request reached /4 over the whole run, including the time the menu was opened.
    EXPECT_EQ(server.requestsFor("/4").size(), 1u);

    // Provider 0 and the earlier configuration store are put back, so later tests start from them.
    KVXWANIPAddress::setServiceProvider(0);
    KVXSources restored = KVXSources::current();
    restored.networkConfiguration = previous.networkConfiguration;
    KVXSources::install(restored);
}

}  // namespace
