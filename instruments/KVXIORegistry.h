#pragma once

// The hardware registry: a tree of entries (driver and device objects) in the
// service plane, with a second relation, the power plane. Each entry has a
// class name, an entry name and a dictionary of properties. Entries are
// reference-counted nodes reached by handles (never 0); a node stays readable
// while a handle to it is retained, even after its device is gone.
//
// The tree is built by a KVXIORegistrySource, one subtree per kind, and
// rebuilt by rescan(): the new records are compared with the previous ones
// by key. Nodes whose key is gone are terminated (taken out of the tree,
// their general-interest registrations told), then nodes with new keys are
// attached and announced to the first-match registrations of their class.
// Lookups rescan every kind first, so they see the system as it is now.
//
// Notifications travel through a KVXIORegistryNotificationPort and are
// delivered on the run loop it was made with.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/KVXValue.h"
#include "instruments/KVXIORegistrySource.h"

namespace vantrel {

class KVXRunLoop;
class KVXIORegistryNotificationPort;

using KVXIORegistryHandle = std::uint32_t;

class KVXIORegistry : public std::enable_shared_from_this<KVXIORegistry> {
public:
    static constexpr std::string_view kServicePlane = "IOService";
    static constexpr std::string_view kPowerPlane = "IOPower";
    static constexpr std::size_t kMaximumNameLength = 127;
    // The kinds the Linux source builds.
    static constexpr std::string_view kBlockKind = "block";
    static constexpr std::string_view kNetKind = "net";

    // A registry over `source`; null source: only the root. Create it with
    // std::make_shared.
    explicit KVXIORegistry(std::shared_ptr<KVXIORegistrySource> source);
    ~KVXIORegistry();
    KVXIORegistry(const KVXIORegistry&) = delete;
    KVXIORegistry& operator=(const KVXIORegistry&) = delete;

    // The registry over KVXSources::current().ioRegistry, made anew when that
    // source was replaced.
    static std::shared_ptr<KVXIORegistry> current();

    // Rebuilds the subtree of `kind` and queues the terminations, then the
    // matches, on every notification port. Unknown kinds change nothing.
    void rescan(std::string_view kind);
    // rescan() of every kind of the source.
    void rescanAll();

    // The root of the service plane ("IOService:/"), always present.
    KVXIORegistryHandle rootHandle() const { return kRootHandle; }

    // References. retain() is false (and does nothing) for a handle that is
    // not a live node; release() of such a handle does nothing. A node is
    // freed when it left the tree and its last reference was given back.
    bool retain(KVXIORegistryHandle handle);
    void release(KVXIORegistryHandle handle);
    bool isValid(KVXIORegistryHandle handle) const;
    // False once the node was taken out of the tree (its device is gone).
    bool isAttached(KVXIORegistryHandle handle) const;

    // Reading a node; an invalid handle reads as empty / none. The handles
    // these return are not retained: they stay valid until the next rescan
    // (or lookup), so retain what is kept.
    std::optional<std::string> className(KVXIORegistryHandle handle) const;
    std::optional<std::string> name(KVXIORegistryHandle handle) const;
    // Fixed properties plus the live ones read now.
    std::optional<KVXDictionary> properties(KVXIORegistryHandle handle) const;
    // One property (a live one read now); none when absent.
    std::optional<KVXValue> property(KVXIORegistryHandle handle, std::string_view key) const;
    // First parent in a plane (kServicePlane or kPowerPlane); 0 for none.
    KVXIORegistryHandle parent(KVXIORegistryHandle handle, std::string_view plane) const;
    // Children in a plane, in registry order (the order of their records).
    std::vector<KVXIORegistryHandle> children(KVXIORegistryHandle handle, std::string_view plane) const;

    // Lookups, each after rescanAll(). Attached nodes of a class, in registry
    // order (depth first from the root, children in order).
    std::vector<KVXIORegistryHandle> servicesOfClass(std::string_view className);
    // Attached nodes that have the property (fixed or live), in registry order.
    std::vector<KVXIORegistryHandle> servicesWithProperty(std::string_view key);
    // The node at "PLANE:/NAME/NAME..." (entry names from the root); 0 when
    // absent or when the plane is not a known one.
    KVXIORegistryHandle entryFromPath(std::string_view path);

    // Nodes currently held (tree and retained ones); for tests and reports.
    std::size_t nodeCount() const { return nodes_.size(); }

private:
    friend class KVXIORegistryNotificationPort;
    static constexpr KVXIORegistryHandle kRootHandle = 1;

    struct Node {
        std::string key;
        std::string className;
        std::string name;
        KVXDictionary properties;
        std::shared_ptr<KVXIORegistryLiveProperties> liveProperties;
        KVXIORegistryHandle parent = 0;
        KVXIORegistryHandle powerParent = 0;
        std::vector<KVXIORegistryHandle> children;
        std::vector<KVXIORegistryHandle> powerChildren;
        std::vector<std::string> kinds;  // the builds that list this node
        std::uint32_t references = 0;    // the tree's one plus retains
        bool attached = false;
    };

    const Node* node(KVXIORegistryHandle handle) const;
    void detach(KVXIORegistryHandle handle);
    void unlinkFromParents(KVXIORegistryHandle handle);
    KVXIORegistryHandle handleOfKey(const std::string& key) const;
    void linkToParents(KVXIORegistryHandle handle, const std::string& parentKey);
    void linkToPowerParent(KVXIORegistryHandle handle, const std::string& powerParentKey);
    bool isAncestorOrSelf(KVXIORegistryHandle ancestor, KVXIORegistryHandle handle, std::string_view plane) const;
    void collectInOrder(KVXIORegistryHandle handle, std::vector<KVXIORegistryHandle>& out) const;
    void addPort(KVXIORegistryNotificationPort* port);
    void removePort(KVXIORegistryNotificationPort* port);

    std::shared_ptr<KVXIORegistrySource> source_;
    std::unordered_map<KVXIORegistryHandle, Node> nodes_;
    std::unordered_map<std::string, KVXIORegistryHandle> byKey_;
    KVXIORegistryHandle nextHandle_ = kRootHandle + 1;
    std::vector<KVXIORegistryNotificationPort*> ports_;
    std::vector<KVXIORegistryRecord> scratch_;
};

// Registrations for first matches of a class and for the general interest in
// one entry, delivered on a run loop. Every registration is a handle given
// back with removeNotification(); destroying the port gives back all.
class KVXIORegistryNotificationPort {
public:
    // The message a general-interest handler receives when its entry was
    // terminated; it is the last one it receives.
    static constexpr std::uint32_t kServiceIsTerminated = 0xE0000010;

    using MatchedHandler = std::function<void(std::uint32_t registration)>;
    using InterestHandler = std::function<void(std::uint32_t messageType)>;

    KVXIORegistryNotificationPort(std::shared_ptr<KVXIORegistry> registry, std::shared_ptr<KVXRunLoop> runLoop);
    ~KVXIORegistryNotificationPort();
    KVXIORegistryNotificationPort(const KVXIORegistryNotificationPort&) = delete;
    KVXIORegistryNotificationPort& operator=(const KVXIORegistryNotificationPort&) = delete;

    // A first-match registration for `className`: it hands over, through
    // nextMatch(), the entries of that class attached now (after a rescan of
    // every kind) and then every one attached later. `handler` is called on
    // the run loop with the registration when new entries are waiting, but
    // only after the registration was drained (nextMatch() gave none), which
    // re-arms it. 0 for an empty class name.
    std::uint32_t addMatchingNotification(std::string_view className, MatchedHandler handler);

    // The next newly matched entry of the registration, retained (the caller
    // releases it, usually by wrapping it in a KVXIORegistryEntry with
    // adoption); 0 when drained.
    KVXIORegistryHandle nextMatch(std::uint32_t registration);

    // A general-interest registration for the entry: `handler` is called on
    // the run loop with kServiceIsTerminated when the entry is terminated. 0
    // when the entry is not attached (already gone) or the handle is invalid.
    std::uint32_t addInterestNotification(KVXIORegistryHandle entry, InterestHandler handler);

    // Gives a registration back: its handler is never called again and its
    // waiting matches are released. Unknown handles are ignored.
    void removeNotification(std::uint32_t registration);

    const std::shared_ptr<KVXIORegistry>& registry() const { return registry_; }

private:
    friend class KVXIORegistry;
    struct Matching {
        std::string className;
        MatchedHandler handler;
        std::deque<KVXIORegistryHandle> waiting;  // retained
        bool armed = false;
    };
    struct Interest {
        KVXIORegistryHandle entry = 0;  // retained
        InterestHandler handler;
    };
    struct Event {
        std::uint32_t registration = 0;
        std::uint32_t messageType = 0;  // 0: a match waiting
    };

    // Called by the registry during a rescan.
    void entryTerminated(KVXIORegistryHandle handle);
    void entryMatched(KVXIORegistryHandle handle, const std::string& className);
    void queue(Event event);
    void deliver();

    std::shared_ptr<KVXIORegistry> registry_;
    std::shared_ptr<KVXRunLoop> runLoop_;
    std::map<std::uint32_t, Matching> matchings_;
    std::map<std::uint32_t, Interest> interests_;
    std::deque<Event> events_;
    bool deliveryScheduled_ = false;
    std::uint32_t nextRegistration_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantrel
