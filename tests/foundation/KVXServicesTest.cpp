/*
 * Checks which notification centre KVXServices::current() hands out. Services without one get the
 * shared defaultCenter. An installed centre replaces it, and installing empty services again
 * returns to the shared one.
 */
#include <gtest/gtest.h>

#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXServices.h"

using namespace vantrel;

TEST(KVXServices, NotificationsGoToTheSharedCentreUnlessAnotherIsInstalled) {
    KVXServices::install({});
    ASSERT_NE(KVXServices::current().notifications, nullptr);
    EXPECT_EQ(KVXServices::current().notifications.get(), &KVXNotificationCenter::defaultCenter());

    auto own = std::make_shared<KVXNotificationCenter>();
    KVXServices services;
    services.notifications = own;
    KVXServices::install(services);
    EXPECT_EQ(KVXServices::current().notifications, own);

    // Installing again without one returns to the shared centre, which the
    // services never end.
    KVXServices::install({});
    // Dropping the test's own pointer after reinstalling does not change the answer, which stays
    // the shared centre.
    own.reset();
    EXPECT_EQ(KVXServices::current().notifications.get(), &KVXNotificationCenter::defaultCenter());
}
