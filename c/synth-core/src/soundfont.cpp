#include "synth/soundfont.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include <fluidsynth.h>
#include <fmt/format.h>

#include "dsp/halfband.hpp"
#include "riff.hpp"

// The engine's library is built with the compiler's OpenMP runtime; its thread-count setting is
// part of that runtime's stable C interface (we link the same runtime, so both see one setting).
extern "C" {
int omp_get_max_threads(void);
void omp_set_num_threads(int count);
}

namespace synth {

/// What a synthesizer above the engine's rate adds: an interpolator per channel, the engine's
/// half-rate output before it is interpolated, and the second of a pair of output frames that
/// an odd-length render left over.
struct SoundFontSynth::HalfRate {
    static constexpr std::size_t buffer_frames = 256;
    dsp::HalfBandInterpolator left, right;
    std::array<float, buffer_frames> half_left{}, half_right{};
    float carry_left = 0.0f, carry_right = 0.0f;
    bool carried = false;

    void reset() noexcept {
        left.reset();
        right.reset();
        carried = false;
    }
};

namespace {

// The engine logs through one process-wide function. Ours keeps the first error of a load that
// the current thread is running and drops everything else: nothing is ever printed, and the
// audio thread (which never captures) neither allocates nor writes here.
thread_local std::string* captured_log = nullptr;

void capture_log(int level, const char* message, void*) {
    if (captured_log == nullptr || message == nullptr)
        return;
    if ((level == FLUID_PANIC || level == FLUID_ERR) && captured_log->empty())
        *captured_log = message;
}

// Loading goes through the engine's global logger and loader state: one load at a time.
std::mutex& load_mutex() {
    static std::mutex m;
    return m;
}

void install_logger() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, capture_log, nullptr);
    });
}

// The engine checks the samples of a font it loads in an OpenMP parallel region. Left alone,
// that region starts the runtime's default team, a thread per core, whose threads go on
// spinning for a while after the work; in a plug-in they would take every core beside the
// host's audio threads whenever an instrument is prepared. The team size is a setting of the
// thread that opens the region (each thread has its own), so for the length of a load the
// loading thread asks for a team of one, and gives back its own setting afterwards: the
// process's setting, and what the host runs on this thread later, stay as they were.
class OneThreadLoad {
public:
    OneThreadLoad() : previous_(omp_get_max_threads()) { omp_set_num_threads(1); }
    ~OneThreadLoad() { omp_set_num_threads(previous_); }
    OneThreadLoad(const OneThreadLoad&) = delete;
    OneThreadLoad& operator=(const OneThreadLoad&) = delete;

private:
    int previous_;
};

class LogCapture {
public:
    LogCapture() : lock_(load_mutex()) {
        install_logger();
        captured_log = &text_;
    }
    ~LogCapture() { captured_log = nullptr; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    [[nodiscard]] const std::string& text() const { return text_; }

private:
    std::lock_guard<std::mutex> lock_;
    std::string text_;
};

// The engine opens fonts by name; ours are in memory, so the name carries the image's address
// and length, and the loader's file callbacks read from there.
struct MemoryFile {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

std::string memory_name(std::span<const std::uint8_t> image) {
    return fmt::format("memory:{:x}:{:x}", reinterpret_cast<std::uintptr_t>(image.data()),
                       image.size());
}

void* memory_open(const char* name) {
    const std::string_view text(name);
    constexpr std::string_view prefix = "memory:";
    if (!text.starts_with(prefix))
        return nullptr;
    const std::string_view rest = text.substr(prefix.size());
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return nullptr;
    std::uintptr_t address = 0;
    std::size_t size = 0;
    const auto a = std::from_chars(rest.data(), rest.data() + colon, address, 16);
    const auto b = std::from_chars(rest.data() + colon + 1, rest.data() + rest.size(), size, 16);
    if (a.ec != std::errc{} || b.ec != std::errc{})
        return nullptr;
    return new (std::nothrow) MemoryFile{reinterpret_cast<const std::uint8_t*>(address), size, 0};
}

int memory_read(void* buffer, fluid_long_long_t count, void* handle) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (count < 0 || static_cast<std::size_t>(count) > file->size - file->position)
        return FLUID_FAILED;
    std::memcpy(buffer, file->data + file->position, static_cast<std::size_t>(count));
    file->position += static_cast<std::size_t>(count);
    return FLUID_OK;
}

int memory_seek(void* handle, fluid_long_long_t offset, int origin) {
    auto* file = static_cast<MemoryFile*>(handle);
    long long base = 0;
    if (origin == SEEK_CUR)
        base = static_cast<long long>(file->position);
    else if (origin == SEEK_END)
        base = static_cast<long long>(file->size);
    else if (origin != SEEK_SET)
        return FLUID_FAILED;
    long long target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0 ||
        static_cast<unsigned long long>(target) > file->size)
        return FLUID_FAILED;
    file->position = static_cast<std::size_t>(target);
    return FLUID_OK;
}

fluid_long_long_t memory_tell(void* handle) {
    return static_cast<fluid_long_long_t>(static_cast<MemoryFile*>(handle)->position);
}

int memory_close(void* handle) {
    delete static_cast<MemoryFile*>(handle);
    return FLUID_OK;
}

struct EngineSettings {
    double sample_rate;
    int polyphony;
};

// Settings, a synthesizer and our memory loader; the caller owns both returned pointers.
std::expected<std::pair<fluid_settings_t*, fluid_synth_t*>, std::string>
new_engine(const EngineSettings& wanted, const LogCapture& log) {
    fluid_settings_t* settings = new_fluid_settings();
    if (settings == nullptr)
        return std::unexpected(std::string("could not create synthesizer settings"));
    auto refuse = [&](std::string fallback) -> std::unexpected<std::string> {
        delete_fluid_settings(settings);
        return std::unexpected(log.text().empty() ? std::move(fallback) : log.text());
    };
    const struct {
        const char* name;
        int value;
    } ints[] = {
        {"synth.reverb.active", 0},          {"synth.chorus.active", 0},
        {"synth.threadsafe-api", 0},         {"synth.cpu-cores", 1},
        {"synth.dynamic-sample-loading", 0}, {"synth.polyphony", wanted.polyphony},
    };
    for (const auto& s : ints)
        if (fluid_settings_setint(settings, s.name, s.value) != FLUID_OK)
            return refuse(fmt::format("the synthesizer refused {} = {}", s.name, s.value));
    const struct {
        const char* name;
        double value;
    } nums[] = {
        {"synth.sample-rate", wanted.sample_rate},
        {"synth.gain", soundfont_master_gain},
    };
    for (const auto& s : nums)
        if (fluid_settings_setnum(settings, s.name, s.value) != FLUID_OK)
            return refuse(fmt::format("the synthesizer refused {} = {}", s.name, s.value));
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (synth == nullptr)
        return refuse("the synthesizer refused its settings");
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    if (loader == nullptr) {
        delete_fluid_synth(synth);
        return refuse("could not create the SoundFont loader");
    }
    fluid_sfloader_set_callbacks(loader, memory_open, memory_read, memory_seek, memory_tell,
                                 memory_close);
    fluid_synth_add_sfloader(synth, loader); // the synthesizer owns it from here
    return std::pair{settings, synth};
}

void delete_engine(fluid_settings_t* settings, fluid_synth_t* synth) {
    if (synth != nullptr)
        delete_fluid_synth(synth);
    if (settings != nullptr)
        delete_fluid_settings(settings);
}

AudioError invalid(std::string text) {
    return {AudioError::InvalidInput{std::move(text)}};
}

} // namespace

std::string AudioError::message() const {
    return fmt_audio_error(*this);
}

std::string fmt_audio_error(const AudioError& error) {
    struct Visitor {
        std::string operator()(const AudioError::IoError& e) const {
            return fmt::format("io error: {}", e.text);
        }
        std::string operator()(const AudioError::DecodeError& e) const {
            return fmt::format("decode failed: {}", e.text);
        }
        std::string operator()(const AudioError::EncodeError& e) const {
            return fmt::format("encode failed: {}", e.text);
        }
        std::string operator()(const AudioError::UnsupportedSampleRate& e) const {
            return fmt::format("unsupported sample rate: {}", e.rate);
        }
        std::string operator()(const AudioError::InvalidInput& e) const {
            return fmt::format("invalid input: {}", e.text);
        }
        std::string operator()(const AudioError::AllocationFailed& e) const {
            return fmt::format("audio allocation failed for {} ({} bytes requested)", e.context,
                               e.requested_bytes);
        }
        std::string operator()(const AudioError::BackendUnavailable& e) const {
            return fmt::format("backend unavailable: {}", e.text);
        }
    };
    return std::visit(Visitor{}, error.kind);
}

std::string AudioError::debug_text() const {
    struct Visitor {
        std::string operator()(const IoError& e) const {
            return fmt::format("IoError({:?})", e.text);
        }
        std::string operator()(const DecodeError& e) const {
            return fmt::format("DecodeError({:?})", e.text);
        }
        std::string operator()(const EncodeError& e) const {
            return fmt::format("EncodeError({:?})", e.text);
        }
        std::string operator()(const UnsupportedSampleRate& e) const {
            return fmt::format("UnsupportedSampleRate({})", e.rate);
        }
        std::string operator()(const InvalidInput& e) const {
            return fmt::format("InvalidInput({:?})", e.text);
        }
        std::string operator()(const AllocationFailed& e) const {
            return fmt::format("AllocationFailed {{ context: {:?}, requested_bytes: {} }}",
                               e.context, e.requested_bytes);
        }
        std::string operator()(const BackendUnavailable& e) const {
            return fmt::format("BackendUnavailable({:?})", e.text);
        }
    };
    return std::visit(Visitor{}, kind);
}

bool SoundFont::has_preset(int bank, int number) const noexcept {
    return std::find(presets.begin(), presets.end(), PresetId{bank, number}) != presets.end();
}

namespace {

// Frees an engine on every way out, exceptions included.
struct EngineGuard {
    fluid_settings_t* settings;
    fluid_synth_t* synth;
    EngineGuard(fluid_settings_t* s, fluid_synth_t* y) : settings(s), synth(y) {}
    EngineGuard(const EngineGuard&) = delete;
    EngineGuard& operator=(const EngineGuard&) = delete;
    ~EngineGuard() { delete_engine(settings, synth); }
};

std::expected<std::shared_ptr<const SoundFont>, AudioError>
validate_image(std::span<const std::uint8_t> image) {
    if (image.size() < 12 || image.size() > max_soundfont_bytes)
        return std::unexpected(invalid("SoundFont bank must contain 12 bytes to 64 MiB"));
    if (std::memcmp(image.data(), "RIFF", 4) != 0 || std::memcmp(image.data() + 8, "sfbk", 4) != 0)
        return std::unexpected(invalid("SoundFont bank must be an uncompressed SF2 RIFF bank"));
    if (std::uint64_t{riff::read_u32(image, 4)} + 8 != image.size())
        return std::unexpected(invalid("SoundFont RIFF size does not match the supplied asset"));

    auto font = std::make_shared<SoundFont>();
    {
        LogCapture log;
        auto engine = new_engine({.sample_rate = 44100.0, .polyphony = 1}, log);
        if (!engine)
            return std::unexpected(AudioError{AudioError::BackendUnavailable{engine.error()}});
        const EngineGuard guard{engine->first, engine->second};
        fluid_synth_t* synth = guard.synth;
        const OneThreadLoad one_thread;
        const int id = fluid_synth_sfload(synth, memory_name(image).c_str(), 0);
        if (id == FLUID_FAILED) {
            std::string text =
                log.text().empty() ? "the SoundFont could not be parsed" : log.text();
            return std::unexpected(
                AudioError{AudioError::DecodeError{fmt::format("SoundFont: {}", text)}});
        }
        fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(synth, id);
        if (sfont != nullptr) {
            fluid_sfont_iteration_start(sfont);
            while (fluid_preset_t* preset = fluid_sfont_iteration_next(sfont))
                font->presets.push_back(
                    {fluid_preset_get_banknum(preset), fluid_preset_get_num(preset)});
        }
    }
    if (font->presets.empty() || riff::sample_data_bytes(image) == 0)
        return std::unexpected(invalid("SoundFont bank has no playable presets or samples"));
    font->image.assign(image.begin(), image.end());
    return std::shared_ptr<const SoundFont>(std::move(font));
}

AudioError allocation_failed(const char* context, std::size_t bytes) {
    return {AudioError::AllocationFailed{context, bytes}};
}

} // namespace

std::expected<std::shared_ptr<const SoundFont>, AudioError>
validate_soundfont_bank(std::span<const std::uint8_t> image) {
    try {
        return validate_image(image);
    } catch (const std::bad_alloc&) {
        return std::unexpected(allocation_failed("SoundFont bank", image.size()));
    }
}

double soundfont_engine_rate(std::int32_t sample_rate) noexcept {
    const auto rate = static_cast<double>(sample_rate);
    return sample_rate > max_soundfont_engine_rate ? rate / 2.0 : rate;
}

namespace {

constexpr double engine_block = 64.0;

// The engine holds envelope delays to at least -12000 timecents, 2^-10 s, and counts them in
// whole blocks, rounding down.
double envelope_delay_blocks(std::int32_t sample_rate) noexcept {
    return std::floor(soundfont_engine_rate(sample_rate) / 1024.0 / engine_block);
}

} // namespace

std::uint32_t soundfont_onset_bound(std::int32_t sample_rate) noexcept {
    const double engine_frames = engine_block * (1.0 + envelope_delay_blocks(sample_rate)) + 1.0;
    const bool halved = sample_rate > max_soundfont_engine_rate;
    return static_cast<std::uint32_t>(halved ? 2.0 * engine_frames : engine_frames);
}

std::uint32_t soundfont_latency(std::int32_t sample_rate) noexcept {
    const double engine_frames = engine_block * envelope_delay_blocks(sample_rate);
    if (sample_rate <= max_soundfont_engine_rate)
        return static_cast<std::uint32_t>(engine_frames);
    return static_cast<std::uint32_t>(2.0 * engine_frames) +
           static_cast<std::uint32_t>(dsp::half_band_delay);
}

std::expected<SoundFontSynth, AudioError>
create_soundfont_synth(std::shared_ptr<const SoundFont> font, std::int32_t sample_rate,
                       std::uint16_t polyphony) {
    if (font == nullptr)
        return std::unexpected(invalid("no SoundFont"));
    const std::size_t bytes = font->image.size();
    try {
        LogCapture log;
        const double engine_rate = soundfont_engine_rate(sample_rate);
        auto engine =
            new_engine({.sample_rate = engine_rate, .polyphony = static_cast<int>(polyphony)}, log);
        if (!engine)
            return std::unexpected(invalid(engine.error()));
        SoundFontSynth out;
        out.settings_ = engine->first;
        out.synth_ = engine->second;
        out.font_ = std::move(font);
        out.engine_rate_ = engine_rate;
        if (sample_rate > max_soundfont_engine_rate)
            out.half_rate_ = std::make_unique<SoundFontSynth::HalfRate>();
        const OneThreadLoad one_thread;
        if (fluid_synth_sfload(out.synth_, memory_name(out.font_->image).c_str(), 1) ==
            FLUID_FAILED)
            return std::unexpected(
                invalid(log.text().empty() ? "the SoundFont could not be loaded" : log.text()));
        return out;
    } catch (const std::bad_alloc&) {
        return std::unexpected(allocation_failed("SoundFont synthesizer", bytes));
    }
}

SoundFontSynth::SoundFontSynth(SoundFontSynth&& other) noexcept
    : font_(std::move(other.font_)), settings_(std::exchange(other.settings_, nullptr)),
      synth_(std::exchange(other.synth_, nullptr)), half_rate_(std::move(other.half_rate_)),
      engine_rate_(other.engine_rate_) {}

SoundFontSynth& SoundFontSynth::operator=(SoundFontSynth&& other) noexcept {
    if (this != &other) {
        destroy();
        font_ = std::move(other.font_);
        settings_ = std::exchange(other.settings_, nullptr);
        synth_ = std::exchange(other.synth_, nullptr);
        half_rate_ = std::move(other.half_rate_);
        engine_rate_ = other.engine_rate_;
    }
    return *this;
}

SoundFontSynth::~SoundFontSynth() {
    destroy();
}

void SoundFontSynth::destroy() noexcept {
    delete_engine(std::exchange(settings_, nullptr), std::exchange(synth_, nullptr));
    half_rate_.reset();
    font_.reset();
}

void SoundFontSynth::note_off(std::uint8_t channel, std::uint8_t key) noexcept {
    if (synth_ != nullptr && channel <= 15 && key <= 127)
        fluid_synth_noteoff(synth_, channel, key);
}

namespace {

/// The engine's next frames into two spans of equal length.
void render_engine(fluid_synth_t* synth, std::span<float> left, std::span<float> right) noexcept {
    constexpr std::size_t chunk = 1 << 16; // the engine counts frames in an int
    for (std::size_t done = 0; done < left.size(); done += chunk) {
        const std::size_t len = std::min(chunk, left.size() - done);
        fluid_synth_write_float(synth, static_cast<int>(len), left.data() + done, 0, 1,
                                right.data() + done, 0, 1);
    }
}

} // namespace

void render_soundfont_synth(SoundFontSynth& synth, std::span<float> left,
                            std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    std::fill(left.begin() + static_cast<std::ptrdiff_t>(n), left.end(), 0.0f);
    std::fill(right.begin() + static_cast<std::ptrdiff_t>(n), right.end(), 0.0f);
    if (synth.synth_ == nullptr) {
        std::fill_n(left.begin(), n, 0.0f);
        std::fill_n(right.begin(), n, 0.0f);
        return;
    }
    if (!synth.half_rate_) {
        render_engine(synth.synth_, left.first(n), right.first(n));
        return;
    }
    // Each engine frame makes two output frames; an odd count leaves the second of the last
    // pair for the next call, so the engine's timeline and the output's stay locked at 1:2.
    SoundFontSynth::HalfRate& half = *synth.half_rate_;
    std::size_t done = 0;
    if (half.carried && n > 0) {
        left[0] = half.carry_left;
        right[0] = half.carry_right;
        half.carried = false;
        done = 1;
    }
    while (done < n) {
        const std::size_t pairs = std::min((n - done + 1) / 2, half.buffer_frames);
        const auto in_l = std::span(half.half_left).first(pairs);
        const auto in_r = std::span(half.half_right).first(pairs);
        render_engine(synth.synth_, in_l, in_r);
        const std::size_t whole = std::min(pairs, (n - done) / 2);
        half.left.process(in_l.first(whole), left.subspan(done, 2 * whole));
        half.right.process(in_r.first(whole), right.subspan(done, 2 * whole));
        done += 2 * whole;
        if (whole < pairs) { // one output frame left: the pair's second one is carried
            std::array<float, 2> last_l{}, last_r{};
            half.left.process(in_l.subspan(whole, 1), last_l);
            half.right.process(in_r.subspan(whole, 1), last_r);
            left[done] = last_l[0];
            right[done] = last_r[0];
            half.carry_left = last_l[1];
            half.carry_right = last_r[1];
            half.carried = true;
            ++done;
        }
    }
}

void soundfont_note_on(SoundFontSynth& synth, std::uint8_t channel, std::uint8_t program,
                       std::uint8_t key, std::uint8_t velocity) noexcept {
    if (synth.synth_ == nullptr || channel > 15 || program > 127 || key > 127 || velocity > 127)
        return;
    fluid_synth_program_change(synth.synth_, channel, program);
    fluid_synth_noteon(synth.synth_, channel, key, velocity);
}

void soundfont_notes_off(SoundFontSynth& synth, bool immediate) noexcept {
    if (synth.synth_ == nullptr)
        return;
    if (immediate) {
        // The engine's reset restores every channel but lets its voices ring through their
        // release (and undoes a sound-off issued before it), so the sound-off comes second.
        fluid_synth_system_reset(synth.synth_);
        fluid_synth_all_sounds_off(synth.synth_, -1);
        if (synth.half_rate_)
            synth.half_rate_->reset(); // nor does the interpolator's memory ring on
    } else
        fluid_synth_all_notes_off(synth.synth_, -1);
}

} // namespace synth
