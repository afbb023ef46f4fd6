/*
 * Collects the events a plug-in sends out while it processes and keeps them, with their bytes and
 * texts, for the host to read later. A block is opened with its start position, addEvent checks
 * and stores a copy of what it is given under an absolute position, and closing the block sorts
 * the records. Bytes and texts go into vectors reserved at creation, and stored events point into
 * them, so neither may reallocate while events are held. One lock guards the records, the bus
 * table, the block state and the refusal counts. The bus table must be set before an event can be
 * accepted.
 */
#include "vst3_host/runtime/outputevents.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "stable_order.hpp"

namespace vst3_host {
namespace {

// NaN fails both comparisons, so it is refused without a separate check.
bool unit_range(double v) {
    return v >= 0.0 && v <= 1.0;
}

bool note_address(std::int16_t channel, std::int16_t pitch, std::int32_t channels) {
    return channel >= 0 && channel < channels && pitch < 128;
}

// At the maximum the counter stays put, since wrapping to 0 would read as no refusals at all.
void saturating_increment(std::uint64_t& counter) noexcept {
    if (counter != std::numeric_limits<std::uint64_t>::max())
        ++counter;
}

// Copies a text and its terminating 0 into the text storage; the event then points there.
vst3::tresult copy_text(std::vector<vst3::TChar>& storage, const vst3::TChar*& text,
                        std::size_t length) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(text);
    // A null or misaligned pointer is refused when there are units to read. With a length of 0 the
    // pointer is not read, so null passes and the event ends up pointing at a lone 0.
    if (length > 0 && (text == nullptr || address % alignof(vst3::TChar) != 0))
        return vst3::kInvalidArgument;
    // One extra unit is needed for the terminator, so a text of 3 units needs 4 free and an empty
    // one still needs 1. Growing past the capacity would move the vector and leave the texts of
    // earlier events dangling.
    if (storage.capacity() - storage.size() < length + 1)
        return vst3::kOutOfMemory;
    const std::size_t at = storage.size();
    if (length > 0)
        storage.insert(storage.end(), text, text + length); // within the reserved capacity
    storage.push_back(0);
    text = storage.data() + at;
    return vst3::kResultOk;
}

} // namespace

// Checks one event by its type and copies any bytes or text it carries into the given storage. The
// event is changed in place: pointers are redirected and an unused second controller value is
// zeroed, so a caller that must keep the original passes a copy. Bad values give kInvalidArgument,
// full storage kOutOfMemory and an unlisted type kNotImplemented; addEvent counts these
// separately.
vst3::tresult validate_output_event(OutputEventStorage storage, vst3::Event& e,
                                    std::int32_t channels) noexcept {
    if (!std::isfinite(e.ppq_position))
        return vst3::kInvalidArgument;
    switch (e.type) {
    case vst3::kNoteOnEvent: {
        const auto& n = e.note_on;
        const bool ok = note_address(n.channel, n.pitch, channels) && std::isfinite(n.tuning) &&
                        unit_range(n.velocity) && n.length >= 0;
        return ok ? vst3::kResultOk : vst3::kInvalidArgument;
    }
    case vst3::kNoteOffEvent: {
        const auto& n = e.note_off;
        const bool ok = note_address(n.channel, n.pitch, channels) && unit_range(n.velocity) &&
                        std::isfinite(n.tuning);
        return ok ? vst3::kResultOk : vst3::kInvalidArgument;
    }
    case vst3::kDataEvent: {
        auto& d = e.data;
        if (d.size > 0 && d.bytes == nullptr)
            return vst3::kInvalidArgument;
        // An insert that fits the capacity cannot reallocate, so byte pointers in events already
        // stored stay valid. With a capacity of 100 and 90 bytes used, 10 more fit and 11 are
        // refused.
        if (storage.data.capacity() - storage.data.size() < d.size)
            return vst3::kOutOfMemory;
        const std::size_t at = storage.data.size();
        if (d.size > 0)
            storage.data.insert(storage.data.end(), d.bytes, d.bytes + d.size);
        // For size 0 this is the end of what is stored, a position with no byte of its own to
        // read.
        d.bytes = storage.data.data() + at;
        return vst3::kResultOk;
    }
    case vst3::kPolyPressureEvent: {
        const auto& p = e.poly_pressure;
        const bool ok = note_address(p.channel, p.pitch, channels) && unit_range(p.pressure);
        return ok ? vst3::kResultOk : vst3::kInvalidArgument;
    }
    case vst3::kNoteExpressionValueEvent:
        return unit_range(e.note_expression_value.value) ? vst3::kResultOk : vst3::kInvalidArgument;
    case vst3::kNoteExpressionTextEvent:
        return copy_text(storage.text, e.note_expression_text.text,
                         e.note_expression_text.text_len);
    case vst3::kChordEvent:
        return copy_text(storage.text, e.chord.text, e.chord.text_len);
    case vst3::kScaleEvent:
        return copy_text(storage.text, e.scale.text, e.scale.text_len);
    case vst3::kNoteExpressionIntValueEvent:
        return vst3::kResultOk;
    case vst3::kLegacyMIDICCOutEvent: {
        auto& cc = e.midi_cc_out;
        // Values are 7-bit: a byte with its top bit set is out of range.
        const auto value = static_cast<std::uint8_t>(cc.value);
        const auto value2 = static_cast<std::uint8_t>(cc.value2);
        // The cast turns a negative value such as -1 into 255, so one comparison refuses both
        // ends. The channel must fit MIDI's 16 as well as the bus's own count.
        if (cc.channel > 15 || cc.channel >= channels || value >= 128)
            return vst3::kInvalidArgument;
        constexpr std::uint8_t pitch_bend = 129, poly_pressure = 131;
        // These two messages use both value bytes. For other controllers the second is set to 0,
        // so leftover content there neither fails the event nor reaches a reader.
        if (cc.control_number == pitch_bend || cc.control_number == poly_pressure) {
            if (value2 >= 128)
                return vst3::kInvalidArgument;
        } else {
            cc.value2 = 0;
        }
        return vst3::kResultOk;
    }
    default:
        return vst3::kNotImplemented;
    }
}

// Reserves the storage up front, so that addEvent needs no allocation during processing.
// text_units has to include the terminators: 10 texts of 5 units need 60.
std::expected<ComPtr<OutputEventList>, HostError>
create_output_event_list(std::size_t events, std::size_t data_bytes, std::size_t text_units) {
    OutputEventList* list = nullptr;
    try {
        list = new OutputEventList();
        list->capacity_ = events;
        list->records_.reserve(events);
        // Resized, not just reserved, because the sort is handed scratch_ as a span of existing
        // records.
        list->scratch_.resize(events);
        list->data_.reserve(data_bytes);
        list->text_.reserve(text_units);
    } catch (...) {
        // list is still null if new itself threw. Otherwise one of the reservations failed, and
        // the half-built list is given up through its reference count.
        if (list != nullptr)
            list->release();
        return std::unexpected(HostError{host_error::OutputCaptureReserveFailed{}});
    }
    return ComPtr<OutputEventList>::adopt(list);
}

vst3::tresult OutputEventList::queryInterface(const char* interface_id, void** obj) noexcept {
    return answer_query<vst3::IEventList>(this, interface_id, obj);
}

vst3::uint32 OutputEventList::addRef() noexcept {
    return refs_.add();
}

vst3::uint32 OutputEventList::release() noexcept {
    return release_counted(refs_, [this] { delete this; });
}

// Counts the open block's events; those of earlier blocks stay in records_ but lie before
// block_first_. Outside a block the answer is 0, whatever is stored.
vst3::int32 OutputEventList::getEventCount() noexcept {
    const std::lock_guard guard(lock_);
    return open_ ? static_cast<vst3::int32>(records_.size() - block_first_) : 0;
}

vst3::tresult OutputEventList::getEvent(vst3::int32 index, vst3::Event* e) noexcept {
    if (e == nullptr || index < 0)
        return vst3::kInvalidArgument;
    const std::lock_guard guard(lock_);
    // While a block is open, records_ only grows from block_first_, so the subtraction cannot
    // wrap.
    if (!open_ || static_cast<std::size_t>(index) >= records_.size() - block_first_)
        return vst3::kInvalidArgument;
    *e = records_[block_first_ + static_cast<std::size_t>(index)].event;
    return vst3::kResultOk;
}

// Checks the arguments and block state first, then the bus, then the free records, and the content
// last, because that step uses up data or text storage. An event refused earlier therefore takes
// no room. Refusals are counted by cause.
vst3::tresult OutputEventList::addEvent(vst3::Event* e) noexcept {
    const std::lock_guard guard(lock_);
    if (e == nullptr || !open_ || e->sample_offset < 0 || e->sample_offset >= length_ ||
        e->bus_index < 0) {
        saturating_increment(refusals_.invalid_arguments);
        return vst3::kInvalidArgument;
    }
    const auto bus = static_cast<std::uint32_t>(e->bus_index);
    // The search relies on buses_ being sorted by bus number. lower_bound gives the first entry
    // not below the bus, so the number is compared again: with buses 0 and 2, a search for 1 lands
    // on 2.
    const auto found =
        std::lower_bound(buses_.begin(), buses_.end(), bus,
                         [](const auto& entry, std::uint32_t b) { return entry.first < b; });
    if (found == buses_.end() || found->first != bus) {
        saturating_increment(refusals_.invalid_arguments);
        return vst3::kInvalidArgument;
    }
    // Staying within capacity_, the count reserved at creation, keeps the push_back below from
    // allocating.
    if (records_.size() >= capacity_) {
        saturating_increment(refusals_.full);
        return vst3::kOutOfMemory;
    }
    // Validation rewrites pointers, so it gets a copy and the plug-in's own event stays as it was.
    vst3::Event kept = *e;
    const auto r = validate_output_event({data_, text_}, kept, found->second);
    if (r != vst3::kResultOk) {
        saturating_increment(r == vst3::kNotImplemented ? refusals_.unsupported
                             : r == vst3::kOutOfMemory  ? refusals_.full
                                                        : refusals_.invalid_arguments);
        return r;
    }
    // The offset becomes an absolute position: in a block starting at 512, offset 10 is stored as
    // 522. The current size serves as the arrival number and keeps rising across blocks until a
    // reset.
    records_.push_back({kept, start_ + static_cast<std::uint64_t>(kept.sample_offset),
                        static_cast<std::uint64_t>(records_.size())});
    return vst3::kResultOk;
}

// The table is built and sorted before the lock is taken, so a concurrent addEvent waits just for
// the swap, and the old table is freed after the guard is gone. If a bus is listed twice, the
// entry with fewer channels sorts first and is the one addEvent finds.
std::expected<void, HostError>
OutputEventList::set_output_event_buses(std::span<const EventBusInfo> buses) {
    std::vector<std::pair<std::uint32_t, std::int32_t>> table;
    try {
        table.reserve(buses.size());
    } catch (...) {
        return std::unexpected(HostError{host_error::OutputCaptureReserveFailed{}});
    }
    for (const auto& b : buses)
        table.emplace_back(b.bus, b.channels);
    std::sort(table.begin(), table.end());
    const std::lock_guard guard(lock_);
    buses_.swap(table);
    return {};
}

// Records of earlier blocks stay; moving block_first_ hides them from getEventCount and getEvent.
// With a length of 0, addEvent has no offset it can accept.
bool OutputEventList::begin_output_block(std::uint64_t start, std::int32_t frames) noexcept {
    const std::lock_guard guard(lock_);
    start_ = start;
    length_ = frames;
    open_ = true;
    block_first_ = records_.size();
    return true;
}

// Sorts all records gathered since the last reset, not just this block's. Events at one position
// keep their arrival order: positions 522, 512, 522 with arrival numbers 0, 1, 2 come out as 1, 0,
// 2.
bool OutputEventList::finish_output_block() noexcept {
    const std::lock_guard guard(lock_);
    open_ = false;
    detail::stable_sort_with(std::span<OutputEventRecord>(records_),
                             std::span<OutputEventRecord>(scratch_),
                             [](const OutputEventRecord& a, const OutputEventRecord& b) {
                                 if (a.position != b.position)
                                     return a.position < b.position;
                                 return a.append < b.append;
                             });
    block_first_ = records_.size();
    return true;
}

// Clearing keeps the vectors' capacity, so the list can be filled again without allocating. The
// bus table and the refusal counts are left as they are.
void OutputEventList::reset_output_events() noexcept {
    const std::lock_guard guard(lock_);
    open_ = false;
    records_.clear();
    data_.clear();
    text_.clear();
    block_first_ = 0;
}

// The copies are shallow: their byte and text pointers still lead into data_ and text_, so that
// content has to be read before the next reset and while the list is alive.
std::vector<OutputEventRecord> OutputEventList::records() {
    const std::lock_guard guard(lock_);
    return records_;
}

OutputEventList::Refusals OutputEventList::refusals() {
    const std::lock_guard guard(lock_);
    return refusals_;
}

} // namespace vst3_host
