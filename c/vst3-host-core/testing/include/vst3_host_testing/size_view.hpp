#pragma once
// A plug-in view that records the sizes its frame hands it through onSize and answers every other
// call without doing anything. Its references are not counted: a test owns it on the stack.

#include <vector>

#include "vst3/gui.hpp"

namespace vst3_host_testing {

class SizeView final : public vst3::IPlugView {
public:
    vst3::tresult queryInterface(const char*, void** obj) noexcept override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() noexcept override { return 1; }
    vst3::uint32 release() noexcept override { return 1; }
    vst3::tresult isPlatformTypeSupported(vst3::FIDString) noexcept override {
        return vst3::kResultFalse;
    }
    vst3::tresult attached(void*, vst3::FIDString) noexcept override { return vst3::kResultOk; }
    vst3::tresult removed() noexcept override { return vst3::kResultOk; }
    vst3::tresult onWheel(float) noexcept override { return vst3::kResultOk; }
    vst3::tresult onKeyDown(vst3::char16, vst3::int16, vst3::int16) noexcept override {
        return vst3::kResultOk;
    }
    vst3::tresult onKeyUp(vst3::char16, vst3::int16, vst3::int16) noexcept override {
        return vst3::kResultOk;
    }
    vst3::tresult getSize(vst3::ViewRect*) noexcept override { return vst3::kResultFalse; }
    vst3::tresult onSize(vst3::ViewRect* rect) noexcept override {
        sizes.push_back(*rect);
        return vst3::kResultOk;
    }
    vst3::tresult onFocus(vst3::TBool) noexcept override { return vst3::kResultOk; }
    vst3::tresult setFrame(vst3::IPlugFrame*) noexcept override { return vst3::kResultOk; }
    vst3::tresult canResize() noexcept override { return vst3::kResultOk; }
    vst3::tresult checkSizeConstraint(vst3::ViewRect*) noexcept override { return vst3::kResultOk; }

    std::vector<vst3::ViewRect> sizes; // every onSize, in order
};

} // namespace vst3_host_testing
