#pragma once

// The programs' HTTP client: one QNetworkAccessManager on the main thread's
// event loop. Caches are neither read nor filled, redirects are followed
// (never from https to http), and each request has an overall deadline and a
// body size cap of its own.

#include <memory>

#include "foundation/KVXHTTPClient.h"

class QNetworkAccessManager;

namespace vantrel {

class QtHTTPClient : public KVXHTTPClient {
public:
    // Create on the main thread, after the QCoreApplication.
    QtHTTPClient();
    ~QtHTTPClient() override;

    std::unique_ptr<KVXHTTPTask> get(const KVXHTTPRequest& request, Completion completion) override;

private:
    class Transfer;
    class Task;
    std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace vantrel
