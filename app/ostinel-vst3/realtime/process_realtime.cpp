// Runs the plug-in's process call over 30 seconds of audio (512-frame blocks) at 48 kHz and
// at 192 kHz, where the bass synthesizer runs at half the rate and is interpolated up, with
// Volume automation in every block, the host transport playing and looping, and the take played
// through rack programs, while the control thread moves the parameter, saves the state, flushes
// the editor hub and switches the program. It counts every allocation, blocking lock wait and
// sleep on the audio thread; all must be 0.
//
// Built without sanitizers: they allocate and lock on their own.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "player_vst_testing/vst_fixtures.hpp"
#include "test_support/realtime_check.hpp"

namespace {

using namespace player_vst_testing;

constexpr vst3::int32 block_frames = 512;
constexpr int seconds = 30;

/// 0 when the audio thread stayed real-time safe and sounded, else 1.
int check_at(double rate) {
    int failures = 0;
    {
        Instance plugin;
        plugin.start(rate, block_frames);
        // The take plays through the rack, and the control thread switches between a drive
        // program and a reverberant stereo one while the audio thread runs.
        const MemoryStream programs[] = {state_with_program(*plugin.component, "Rock Drive"),
                                         state_with_program(*plugin.component, "Fretless Horizon")};
        {
            MemoryStream first = programs[1];
            if (plugin.component->setState(&first) != vst3::kResultOk) {
                std::fprintf(stderr, "process_realtime: the rack program was refused\n");
                return 1;
            }
        }
        // Wait for the stream's instruments before counting: the first notes show them.
        bool sounding = false;
        for (int i = 0; i < 2000 && !sounding; ++i) {
            Block probe(block_frames);
            probe.playing(0.0, 120.0);
            if (plugin.processor->process(probe.data) != vst3::kResultOk)
                break;
            for (const vst3::Event& e : probe.events.events)
                sounding = sounding || e.type == vst3::kNoteOnEvent;
            Block pause(1);
            (void)plugin.processor->process(pause.data);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!sounding) {
            std::fprintf(stderr, "process_realtime: the stream never sounded at %.0f Hz\n", rate);
            return 1;
        }

        std::atomic<bool> done{false};
        int refused_programs = 0;
        std::thread control([&] {
            int round = 0;
            while (!done.load()) {
                (void)plugin.controller->setParamNormalized(0, (round % 10) / 10.0);
                if (round % 50 == 0) {
                    MemoryStream saved;
                    (void)plugin.component->getState(&saved);
                }
                if (round % 1000 == 500) {
                    MemoryStream program = programs[(round / 1000) % 2];
                    if (plugin.component->setState(&program) != vst3::kResultOk)
                        ++refused_programs;
                }
                ++round;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

        float peak = 0.0f;
        bool finite = true;
        std::uint64_t notes = 0;
        std::thread audio([&] {
            Block block(block_frames);
            PointQueue volume{0, {{0, 0.5}, {128, 0.9}, {384, 0.2}}};
            Changes changes;
            changes.queues = {&volume};
            block.data.input_parameter_changes = &changes;
            const double quarters_per_block = block_frames * 120.0 / (rate * 60.0);
            const int blocks = static_cast<int>(seconds * rate / block_frames);
            test_support::watch_this_thread(true);
            for (int i = 0; i < blocks; ++i) {
                block.events.events.clear();
                block.playing(i * quarters_per_block, 120.0);
                volume.points[1].second = (i % 7) / 7.0;
                if (plugin.processor->process(block.data) != vst3::kResultOk)
                    ++failures;
                for (vst3::int32 f = 0; f < block_frames; ++f) {
                    const float s = block.left[static_cast<std::size_t>(f)];
                    finite = finite && std::isfinite(s);
                    peak = std::max(peak, std::fabs(s));
                }
                notes += block.events.events.size();
            }
            test_support::watch_this_thread(false);
        });
        audio.join();
        done.store(true);
        control.join();

        const auto counts = test_support::counts();
        std::printf("process_realtime at %.0f Hz: %llu allocations, %llu lock waits, %llu sleeps, "
                    "%llu events, peak %.3f, %d failed blocks\n",
                    rate, static_cast<unsigned long long>(counts.allocations),
                    static_cast<unsigned long long>(counts.lock_waits),
                    static_cast<unsigned long long>(counts.sleeps),
                    static_cast<unsigned long long>(notes), static_cast<double>(peak), failures);
        if (refused_programs != 0)
            std::fprintf(stderr, "process_realtime: %d program changes were refused\n",
                         refused_programs);
        if (counts.allocations != 0 || counts.lock_waits != 0 || counts.sleeps != 0 ||
            failures != 0 || !finite || !(peak > 0.01f) || notes == 0 || refused_programs != 0)
            return 1;
    }
    return 0;
}

} // namespace

int main() {
    int result = 0;
    for (const double rate : {48000.0, 192000.0})
        result |= check_at(rate);
    return result;
}
