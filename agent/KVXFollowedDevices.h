#pragma once

// The devices a monitor item follows, in the order the user chose, and the
// chosen ones it waits for: the agent's counterpart of a configuration page's
// device selection. A device that is attached gets a slot the item defines
// (its instrument, its peaks...); one that is absent waits in the offline set,
// with the payload the item keeps for it (the activity item's display style),
// and comes back at the end of the list when plugged in, with a fresh slot.
// Every device that joins or leaves the list is announced to the item, which
// then lists its instruments anew, rebuilds its menu, and so on.
//
// The disk, network, activity and volume items each hold one such list (the
// activity item one per group); the hot-plug and mount notices stay theirs to
// read.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel {

template <typename Slot, typename Payload = std::monostate>
class KVXFollowedDevices {
public:
    // Whether an identification the list already follows is followed once
    // more (the volume item follows a path once per entry of its list).
    enum class Repeats { Ignored, Followed };
    enum class Position { AtEnd, AtFront };
    // What an add, or a device plugged in, came to.
    enum class Outcome {
        Ignored,          // an empty identification, or (plugged in) a device nobody waits for
        AlreadyFollowed,  // nothing changed
        Followed,         // the device joined the list
        Offline,          // the device is absent: it waits in the offline set
    };
    enum class Change { Added, Removed };
    // Whether the device is in the list after the add.
    static bool isFollowing(Outcome outcome) {
        return outcome == Outcome::Followed || outcome == Outcome::AlreadyFollowed;
    }

    // One entry of a list to follow.
    struct Entry {
        std::string identification;
        Payload payload{};
    };

    // Makes the slot of a device that is attached now; none while it is absent.
    using SlotMaker = std::function<std::optional<Slot>(const std::string& identification, const Payload& payload)>;
    // Told once the device joined the list at `index`, or left it from there;
    // the list is complete again when it is told.
    using Listener = std::function<void(Change change, const std::string& identification, std::size_t index)>;

    KVXFollowedDevices(SlotMaker makeSlot, Listener listener, Repeats repeats = Repeats::Ignored)
        : makeSlot_(std::move(makeSlot)), listener_(std::move(listener)), repeats_(repeats) {}
    KVXFollowedDevices(const KVXFollowedDevices&) = delete;
    KVXFollowedDevices& operator=(const KVXFollowedDevices&) = delete;

    // What a slot maker gives for the instrument a device's factory made: the
    // slot holding it (as the slot itself or its first member, the rest fresh);
    // none without an instrument.
    template <typename Instrument>
    static std::optional<Slot> slotWithInstrument(std::unique_ptr<Instrument> instrument) {
        if (!instrument) return std::nullopt;
        return Slot{std::shared_ptr<Instrument>(std::move(instrument))};
    }

    // Follows the device with a new slot when it is attached (at the end or
    // at the front of the list), else records it offline with the payload.
    // A record the device has in the offline set stays while it is followed:
    // the network item shows the Internet interface on its own and drops it
    // again, and a chosen interface must still come back when plugged in.
    Outcome addDeviceWithIdentification(const std::string& identification, Payload payload = {},
                                        Position position = Position::AtEnd) {
        if (identification.empty()) return Outcome::Ignored;
        if (repeats_ == Repeats::Ignored && isFollowed(identification)) return Outcome::AlreadyFollowed;
        std::optional<Slot> slot = makeSlot_(identification, payload);
        if (!slot) {
            offline_.insert_or_assign(identification, std::move(payload));
            return Outcome::Offline;
        }
        const std::size_t index = position == Position::AtFront ? 0 : identifications_.size();
        const auto at = static_cast<std::ptrdiff_t>(index);
        identifications_.insert(identifications_.begin() + at, identification);
        payloads_.insert(payloads_.begin() + at, std::move(payload));
        slots_.insert(slots_.begin() + at, std::move(*slot));
        listener_(Change::Added, identification, index);
        return Outcome::Followed;
    }

    // Stops following the device (its first entry), or forgets it in the
    // offline set.
    void removeDeviceWithIdentification(const std::string& identification) {
        const std::optional<std::size_t> index = indexOf(identification);
        if (!index) {
            offline_.erase(identification);
            return;
        }
        const auto at = static_cast<std::ptrdiff_t>(*index);
        const std::string removed = std::move(identifications_[*index]);
        identifications_.erase(identifications_.begin() + at);
        payloads_.erase(payloads_.begin() + at);
        slots_.erase(slots_.begin() + at);
        listener_(Change::Removed, removed, *index);
    }

    // Follows exactly the devices of the list, in its order: every device
    // followed now leaves, the offline set starts anew (devices of an old list
    // that wait there must not come back once deselected), then each entry is
    // added at the end.
    void setFollowedDevices(const std::vector<Entry>& entries) {
        while (!identifications_.empty()) removeDeviceWithIdentification(std::string(identifications_.front()));
        offline_.clear();
        for (const Entry& entry : entries) addDeviceWithIdentification(entry.identification, entry.payload);
    }

    // A device was plugged in: one of the offline set is added again, at the
    // end, with its payload (Offline when it still cannot be followed); any
    // other gives Ignored.
    Outcome deviceWasPluggedIn(const std::string& identification) {
        auto waiting = offline_.find(identification);
        if (waiting == offline_.end()) return Outcome::Ignored;
        Payload payload = std::move(waiting->second);
        offline_.erase(waiting);
        return addDeviceWithIdentification(identification, std::move(payload));
    }

    // A device went away: a followed one leaves the list and waits offline
    // with its payload (true); any other changes nothing (false).
    bool deviceWasUnplugged(const std::string& identification) {
        const std::optional<std::size_t> index = indexOf(identification);
        if (!index) return false;
        Payload payload = payloads_[*index];
        removeDeviceWithIdentification(identification);
        offline_.insert_or_assign(identification, std::move(payload));
        return true;
    }

    std::size_t size() const { return identifications_.size(); }
    bool empty() const { return identifications_.empty(); }
    bool isFollowed(const std::string& identification) const { return indexOf(identification).has_value(); }
    bool isOffline(const std::string& identification) const { return offline_.count(identification) > 0; }
    // The position of the device's first entry; none when not followed.
    std::optional<std::size_t> indexOf(const std::string& identification) const {
        auto found = std::find(identifications_.begin(), identifications_.end(), identification);
        if (found == identifications_.end()) return std::nullopt;
        return static_cast<std::size_t>(found - identifications_.begin());
    }

    // The followed devices in order, with their payloads and slots.
    const std::vector<std::string>& identifications() const { return identifications_; }
    const std::vector<Payload>& payloads() const { return payloads_; }
    const std::vector<Slot>& slots() const { return slots_; }
    Slot& slotAt(std::size_t index) { return slots_.at(index); }
    // The slot of the device's first entry; null when not followed.
    Slot* slotOf(const std::string& identification) {
        const std::optional<std::size_t> index = indexOf(identification);
        return index ? &slots_[*index] : nullptr;
    }
    // One value of every slot, in list order (the peaks, the instruments...).
    template <typename Projection>
    auto slotValues(Projection projection) const {
        std::vector<std::remove_cvref_t<std::invoke_result_t<Projection, const Slot&>>> values;
        values.reserve(slots_.size());
        for (const Slot& slot : slots_) values.push_back(std::invoke(projection, slot));
        return values;
    }

    // The devices waiting to be plugged in, with their payloads.
    const std::map<std::string, Payload>& offline() const { return offline_; }
    std::set<std::string> offlineIdentifications() const {
        std::set<std::string> identifications;
        for (const auto& entry : offline_) identifications.insert(entry.first);
        return identifications;
    }

private:
    SlotMaker makeSlot_;
    Listener listener_;
    Repeats repeats_;
    std::vector<std::string> identifications_;
    std::vector<Payload> payloads_;
    std::vector<Slot> slots_;
    std::map<std::string, Payload> offline_;
};

}  // namespace vantrel
