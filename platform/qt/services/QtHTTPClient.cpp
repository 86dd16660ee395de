#include "platform/qt/services/QtHTTPClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <limits>

namespace vantrel {

namespace {
// Qt reports answers with an HTTP error status as errors of these kinds; they
// are answers all the same, with a status and a body.
bool isHTTPStatusError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || code == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= 401 && code <= 499);
}

KVXHTTPError errorKind(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::TooManyRedirectsError:
            return KVXHTTPError::redirectLoop;
        case QNetworkReply::InsecureRedirectError:
            return KVXHTTPError::insecureRedirect;
        default:
            return KVXHTTPError::network;
    }
}

int milliseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}
}  // namespace

// One request: its reply, its deadline and the body read so far. Ends once,
// by completing or by cancel().
class QtHTTPClient::Transfer : public QObject {
public:
    Transfer(QNetworkAccessManager& manager, const KVXHTTPRequest& request, Completion completion)
        : completion_(std::move(completion)), maximumBodySize_(request.maximumBodySize) {
        const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
        if (!isHTTPURL(request.url) || !url.isValid() || url.host().isEmpty()) {
            // Never inside get(): on the next turn of the loop.
            QTimer::singleShot(0, this, [this] {
                finish({KVXHTTPError::invalidURL, describe(KVXHTTPError::invalidURL), 0, {}});
            });
            return;
        }
        QNetworkRequest networkRequest(url);
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    QNetworkRequest::NoLessSafeRedirectPolicy);
        networkRequest.setMaximumRedirectsAllowed(static_cast<int>(request.maximumRedirects));
        reply_ = manager.get(networkRequest);
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { checkAnnouncedLength(); });
        // Only the body of the last response counts.
        connect(reply_, &QNetworkReply::redirected, this, [this] { body_.clear(); });
        connect(reply_, &QNetworkReply::readyRead, this, [this] { readAvailable(); });
        connect(reply_, &QNetworkReply::finished, this, [this] { replyFinished(); });
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            finish({KVXHTTPError::timedOut, describe(KVXHTTPError::timedOut), 0, {}});
        });
        deadline_.start(milliseconds(request.timeout));
    }

    ~Transfer() override { cancel(); }

    void cancel() {
        completion_ = nullptr;
        deadline_.stop();
        if (reply_) {
            reply_->disconnect(this);
            reply_->abort();
            reply_->deleteLater();
            reply_ = nullptr;
        }
    }

private:
    int status() const { return reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0; }

    void checkAnnouncedLength() {
        if (!reply_) return;
        const int code = status();
        if (code >= 300 && code < 400) return;  // a redirect's own body is not read
        bool known = false;
        const qulonglong length = reply_->header(QNetworkRequest::ContentLengthHeader).toULongLong(&known);
        if (known && length > maximumBodySize_) tooLarge();
    }

    void readAvailable() {
        if (!reply_) return;
        body_ += reply_->readAll();
        if (static_cast<std::size_t>(body_.size()) > maximumBodySize_) tooLarge();
    }

    void tooLarge() { finish({KVXHTTPError::tooLarge, describe(KVXHTTPError::tooLarge), status(), {}}); }

    void replyFinished() {
        if (!reply_) return;
        readAvailable();
        if (!reply_) return;  // too large
        const auto error = reply_->error();
        KVXHTTPResponse response;
        response.status = status();
        if (error == QNetworkReply::NoError || (response.status > 0 && isHTTPStatusError(error))) {
            response.body = body_.toStdString();
        } else {
            response.error = errorKind(error);
            response.errorDescription = reply_->errorString().toStdString();
        }
        finish(std::move(response));
    }

    void finish(KVXHTTPResponse response) {
        // The completion may destroy the task and with it this transfer (later,
        // through deleteLater): it runs from a local copy, as the last step.
        Completion completion = std::move(completion_);
        cancel();
        if (completion) completion(response);
    }

    Completion completion_;
    std::size_t maximumBodySize_;
    QPointer<QNetworkReply> reply_;
    QTimer deadline_;
    QByteArray body_;
};

class QtHTTPClient::Task : public KVXHTTPTask {
public:
    explicit Task(Transfer* transfer) : transfer_(transfer) {}
    ~Task() override {
        cancel();
        // Maybe destroyed from inside one of the transfer's own calls.
        if (transfer_) transfer_->deleteLater();
    }
    void cancel() override {
        if (transfer_) transfer_->cancel();
    }

private:
    QPointer<Transfer> transfer_;
};

QtHTTPClient::QtHTTPClient() : manager_(std::make_unique<QNetworkAccessManager>()) {}

QtHTTPClient::~QtHTTPClient() = default;

std::unique_ptr<KVXHTTPTask> QtHTTPClient::get(const KVXHTTPRequest& request, Completion completion) {
    return std::make_unique<Task>(new Transfer(*manager_, request, std::move(completion)));
}

}  // namespace vantrel
