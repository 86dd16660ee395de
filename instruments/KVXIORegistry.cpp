/*
 * Builds and keeps the registry tree from the source's records. rescan() compares one kind's new
 * records with the nodes by key, detaches entries no kind lists any more, creates nodes for new
 * keys, relinks every listed entry in both planes, tells each notification port, then drops the
 * tree's reference on the terminated entries. Nodes live in a map by handle with an index by key,
 * so a detached node stays readable until its last reference is released. Lookups rescan every
 * kind, then walk the service tree depth first without recursion.
 */
#include "instruments/KVXIORegistry.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/KVXRunLoop.h"
#include "instruments/KVXSources.h"

namespace vantrel {

namespace {
// The longest prefix of `name` of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
std::string cutBetweenCharacters(std::string name, std::size_t limit) {
    if (name.size() <= limit) return name;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    name.resize(end);
    return name;
}

void eraseValue(std::vector<KVXIORegistryHandle>& list, KVXIORegistryHandle handle) {
    // Removes every occurrence of the handle, not just the first.
    list.erase(std::remove(list.begin(), list.end(), handle), list.end());
}
}  // namespace

KVXIORegistry::KVXIORegistry(std::shared_ptr<KVXIORegistrySource> source) : source_(std::move(source)) {
    // The root takes handle 1 and the tree's one reference, and release() skips it. Mapping the
    // empty key to the root makes a record without a parent key land under the root in
    // linkToParents.
    Node& root = nodes_[kRootHandle];
    root.className = "IORegistryEntry";
    root.name = "Root";
    root.references = 1;
    root.attached = true;
    byKey_[""] = kRootHandle;
}

KVXIORegistry::~KVXIORegistry() = default;

std::shared_ptr<KVXIORegistry> KVXIORegistry::current() {
    static std::shared_ptr<KVXIORegistry> registry;
    const auto& source = KVXSources::current().ioRegistry;
    // One registry per process; when KVXSources::current() holds a different registry source
    // (compared by pointer), a fresh registry replaces it, and its handles start again from the
    // root alone.
    if (!registry || registry->source_ != source) registry = std::make_shared<KVXIORegistry>(source);
    return registry;
}

const KVXIORegistry::Node* KVXIORegistry::node(KVXIORegistryHandle handle) const {
    auto it = nodes_.find(handle);
    return it == nodes_.end() ? nullptr : &it->second;
}

bool KVXIORegistry::isValid(KVXIORegistryHandle handle) const { return node(handle) != nullptr; }

bool KVXIORegistry::isAttached(KVXIORegistryHandle handle) const {
    const Node* n = node(handle);
    return n && n->attached;
}

bool KVXIORegistry::retain(KVXIORegistryHandle handle) {
    auto it = nodes_.find(handle);
    if (it == nodes_.end()) return false;
    ++it->second.references;
    return true;
}

void KVXIORegistry::release(KVXIORegistryHandle handle) {
    auto it = nodes_.find(handle);
    // The root is never released.
    if (it == nodes_.end() || handle == kRootHandle) return;
    // The count stops at 0 instead of wrapping.
    if (it->second.references > 0) --it->second.references;
    // Erased only when unreferenced and detached: a retained, terminated node stays readable, and
    // an attached node with no retains stays in the tree.
    if (it->second.references == 0 && !it->second.attached) nodes_.erase(it);
}

void KVXIORegistry::rescanAll() {
    if (!source_) return;
    for (const std::string& kind : source_->kinds()) rescan(kind);
}

void KVXIORegistry::unlinkFromParents(KVXIORegistryHandle handle) {
    // The handle must exist: at() throws otherwise.
    Node& n = nodes_.at(handle);
    if (auto it = nodes_.find(n.parent); it != nodes_.end()) eraseValue(it->second.children, handle);
    if (auto it = nodes_.find(n.powerParent); it != nodes_.end()) eraseValue(it->second.powerChildren, handle);
    n.parent = 0;
    n.powerParent = 0;
}

bool KVXIORegistry::isAncestorOrSelf(KVXIORegistryHandle ancestor, KVXIORegistryHandle handle,
                                     std::string_view plane) const {
    // A link that would close a loop is refused; the walk is bounded anyway.
    for (std::size_t steps = 0; handle != 0 && steps <= nodes_.size(); ++steps) {
        if (handle == ancestor) return true;
        handle = parent(handle, plane);
    }
    return false;
}

KVXIORegistryHandle KVXIORegistry::handleOfKey(const std::string& key) const {
    auto it = byKey_.find(key);
    return it == byKey_.end() ? 0 : it->second;
}

void KVXIORegistry::linkToParents(KVXIORegistryHandle handle, const std::string& parentKey) {
    // A parent the source did not list (yet) leaves the entry at the root.
    KVXIORegistryHandle parent = handleOfKey(parentKey);
    // Also refuses a parent whose own chain reaches this entry. Example: B's record names A while
    // A already sits under B; the walk from A reaches B, so B goes under the root instead.
    if (parent == 0 || isAncestorOrSelf(handle, parent, kServicePlane)) parent = kRootHandle;
    Node& n = nodes_.at(handle);
    // Relinking only on a change keeps child lists free of duplicates and leaves unchanged
    // children in their order across rescans.
    if (n.parent != parent) {
        if (auto it = nodes_.find(n.parent); it != nodes_.end()) eraseValue(it->second.children, handle);
        n.parent = parent;
        nodes_.at(parent).children.push_back(handle);
    }
}

void KVXIORegistry::linkToPowerParent(KVXIORegistryHandle handle, const std::string& powerParentKey) {
    KVXIORegistryHandle powerParent = powerParentKey.empty() ? 0 : handleOfKey(powerParentKey);
    // Unlike the service plane, an empty, unknown or cyclic power parent leaves the entry with no
    // power parent (0) rather than under the root.
    if (powerParent && isAncestorOrSelf(handle, powerParent, kPowerPlane)) powerParent = 0;
    Node& n = nodes_.at(handle);
    if (n.powerParent != powerParent) {
        if (auto it = nodes_.find(n.powerParent); it != nodes_.end()) eraseValue(it->second.powerChildren, handle);
        n.powerParent = powerParent;
        if (powerParent) nodes_.at(powerParent).powerChildren.push_back(handle);
    }
}

void KVXIORegistry::detach(KVXIORegistryHandle handle) {
    Node& n = nodes_.at(handle);
    // Entries still listed by another build stay in the tree, under the root.
    for (KVXIORegistryHandle child : std::vector<KVXIORegistryHandle>(n.children)) {
        Node& c = nodes_.at(child);
        c.parent = kRootHandle;
        nodes_.at(kRootHandle).children.push_back(child);
    }
    // Power children are not moved anywhere; they only lose their power parent.
    for (KVXIORegistryHandle child : n.powerChildren) nodes_.at(child).powerParent = 0;
    n.children.clear();
    n.powerChildren.clear();
    unlinkFromParents(handle);
    // Freeing the key makes a later record with the same key get a new node and handle instead of
    // this detached one.
    byKey_.erase(n.key);
    // The node stays in nodes_ with the tree's reference; rescan releases that reference after
    // telling the ports.
    n.attached = false;
}

void KVXIORegistry::rescan(std::string_view kind) {
    if (!source_) return;
    scratch_.clear();
    source_->buildSubtree(kind, scratch_);
    const std::string kindName(kind);

    // The views point into scratch_ records, which are only moved from later, after this set was
    // last read.
    std::unordered_set<std::string_view> listed;
    for (const auto& record : scratch_)
        if (!record.key.empty()) listed.insert(record.key);

    // Entries of this kind that are not listed any more, in registry order.
    std::vector<KVXIORegistryHandle> ordered;
    // Only attached nodes are reachable from the root, so a node already detached is never
    // terminated twice.
    collectInOrder(kRootHandle, ordered);
    std::vector<KVXIORegistryHandle> terminated;
    for (KVXIORegistryHandle handle : ordered) {
        Node& n = nodes_.at(handle);
        // A node listed by several kinds loses only this kind and is terminated once no kind lists
        // it. Example: a node listed by "block" and "net" that drops out of "block" keeps "net"
        // and stays attached.
        auto it = std::find(n.kinds.begin(), n.kinds.end(), kindName);
        if (it == n.kinds.end() || listed.count(n.key)) continue;
        n.kinds.erase(it);
        if (n.kinds.empty()) terminated.push_back(handle);
    }
    // Children first, so that no entry is moved to the root on the way.
    for (auto it = terminated.rbegin(); it != terminated.rend(); ++it) detach(*it);

    std::vector<KVXIORegistryHandle> added;
    for (auto& record : scratch_) {
        if (record.key.empty()) continue;
        KVXIORegistryHandle handle;
        if (auto it = byKey_.find(record.key); it != byKey_.end()) {
            handle = it->second;
        } else {
            // Skips 0, the root and any handle still held by a detached but retained node, so a
            // wrapped counter never hands out a handle in use.
            do {
                handle = nextHandle_++;
            } while (handle <= kRootHandle || nodes_.count(handle));
            Node& n = nodes_[handle];
            n.key = record.key;
            n.references = 1;
            n.attached = true;
            byKey_[record.key] = handle;
            added.push_back(handle);
        }
        Node& n = nodes_.at(handle);
        // Every listed record, old or new, overwrites class, name and properties, so a rescan
        // refreshes existing entries in place.
        n.className = std::move(record.className);
        n.name = cutBetweenCharacters(std::move(record.name), kMaximumNameLength);
        n.properties = std::move(record.properties);
        n.liveProperties = std::move(record.liveProperties);
        if (std::find(n.kinds.begin(), n.kinds.end(), kindName) == n.kinds.end()) n.kinds.push_back(kindName);
        // A record whose new parent appears later in this same list goes under the root in this
        // pass and moves under its parent on the next rescan.
        linkToParents(handle, record.parentKey);
    }
    // Power-plane parents may come later in the list than their children.
    for (const auto& record : scratch_)
        if (!record.key.empty()) linkToPowerParent(byKey_.at(record.key), record.powerParentKey);
    scratch_.clear();

    // Iterates a copy of the port list; each port is told all terminations before any match.
    for (KVXIORegistryNotificationPort* port : std::vector(ports_)) {
        for (KVXIORegistryHandle handle : terminated) port->entryTerminated(handle);
        for (KVXIORegistryHandle handle : added) port->entryMatched(handle, nodes_.at(handle).className);
    }
    // The tree's own reference on the terminated entries.
    for (KVXIORegistryHandle handle : terminated) release(handle);
}

std::optional<std::string> KVXIORegistry::className(KVXIORegistryHandle handle) const {
    const Node* n = node(handle);
    if (!n) return std::nullopt;
    return n->className;
}

std::optional<std::string> KVXIORegistry::name(KVXIORegistryHandle handle) const {
    const Node* n = node(handle);
    if (!n) return std::nullopt;
    return n->name;
}

std::optional<KVXDictionary> KVXIORegistry::properties(KVXIORegistryHandle handle) const {
    const Node* n = node(handle);
    if (!n) return std::nullopt;
    KVXDictionary properties = n->properties;
    // The node is unchanged: live values are added to a copy of its fixed properties at call time.
    if (n->liveProperties) n->liveProperties->addCurrentValues(properties);
    return properties;
}

std::optional<KVXValue> KVXIORegistry::property(KVXIORegistryHandle handle, std::string_view key) const {
    const Node* n = node(handle);
    if (!n) return std::nullopt;
    // A live value is taken before a fixed property with the same key; when there is no live
    // value, the fixed one answers.
    if (n->liveProperties) {
        if (auto value = n->liveProperties->currentValue(key)) return value;
    }
    if (const KVXValue* value = KVXFind(n->properties, key)) return *value;
    return std::nullopt;
}

KVXIORegistryHandle KVXIORegistry::parent(KVXIORegistryHandle handle, std::string_view plane) const {
    const Node* n = node(handle);
    if (!n) return 0;
    if (plane == kServicePlane) return n->parent;
    if (plane == kPowerPlane) return n->powerParent;
    // Any plane other than the two constants reads as no parent.
    return 0;
}

std::vector<KVXIORegistryHandle> KVXIORegistry::children(KVXIORegistryHandle handle, std::string_view plane) const {
    const Node* n = node(handle);
    if (!n) return {};
    if (plane == kServicePlane) return n->children;
    if (plane == kPowerPlane) return n->powerChildren;
    return {};
}

void KVXIORegistry::collectInOrder(KVXIORegistryHandle handle, std::vector<KVXIORegistryHandle>& out) const {
    // Iterative, so that no tree depth can exhaust the stack.
    std::vector<KVXIORegistryHandle> pending{handle};
    while (!pending.empty()) {
        const KVXIORegistryHandle current = pending.back();
        pending.pop_back();
        const Node* n = node(current);
        if (!n) continue;
        if (current != kRootHandle) out.push_back(current);
        pending.insert(pending.end(), n->children.rbegin(), n->children.rend());
    }
}

std::vector<KVXIORegistryHandle> KVXIORegistry::servicesOfClass(std::string_view className) {
    rescanAll();
    std::vector<KVXIORegistryHandle> all, matching;
    collectInOrder(kRootHandle, all);
    for (KVXIORegistryHandle handle : all)
        if (nodes_.at(handle).className == className) matching.push_back(handle);
    return matching;
}

std::vector<KVXIORegistryHandle> KVXIORegistry::servicesWithProperty(std::string_view key) {
    rescanAll();
    std::vector<KVXIORegistryHandle> all, matching;
    collectInOrder(kRootHandle, all);
    for (KVXIORegistryHandle handle : all)
        if (property(handle, key)) matching.push_back(handle);
    return matching;
}

KVXIORegistryHandle KVXIORegistry::entryFromPath(std::string_view path) {
    const auto colon = path.find(':');
    if (colon == std::string_view::npos) return 0;
    const std::string_view plane = path.substr(0, colon);
    std::string_view rest = path.substr(colon + 1);
    if ((plane != kServicePlane && plane != kPowerPlane) || !rest.starts_with('/')) return 0;
    rescanAll();
    KVXIORegistryHandle current = kRootHandle;
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the slash
        const auto slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        if (component.empty()) {
            if (rest.empty()) break;  // a trailing slash
            return 0;
        }
        KVXIORegistryHandle next = 0;
        for (KVXIORegistryHandle child : children(current, plane)) {
            // When siblings share a name, the first in registry order is chosen.
            if (nodes_.at(child).name == component) {
                next = child;
                break;
            }
        }
        if (!next) return 0;
        current = next;
    }
    return current;
}

// Ports are held by raw pointer, not owned, and may be added more than once.
void KVXIORegistry::addPort(KVXIORegistryNotificationPort* port) { ports_.push_back(port); }

void KVXIORegistry::removePort(KVXIORegistryNotificationPort* port) {
    // Drops every occurrence of the port.
    ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
}

}  // namespace vantrel
