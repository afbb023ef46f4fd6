/*
 * Checks how font files are found and accepted, and how the installed fonts end up in the glyph
 * atlas. The first group builds small trees of made-up font files in a temporary directory and
 * passes them through the candidate list, the acceptance check and the search, where the first
 * acceptable candidate wins. The second group installs the real fonts into a harness, runs frames
 * and then looks at the faces, sizes and glyphs that the context holds. The order matters there:
 * fonts are installed before the first frame, and glyphs are baked because a frame's text asked
 * for them, so the atlas is inspected only after a frame.
 */
#include "rudez/fonts.hpp"
#include "rudez/ui/harness.hpp"

#include <brotli/encode.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace rudez {
namespace {

namespace fs = std::filesystem;

class FontFiles : public ::testing::Test {
protected:
    // Gives each test a directory of its own. mkdtemp writes the unique name over the six X
    // characters in place, so the pattern has to be a writable array and not a pointer to a
    // literal.
    void SetUp() override {
        char pattern[] = "/tmp/rudez-fonts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // Makes bytes that look like a font only by their first four: the signature, then filler. The
    // parameter type admits exactly four letters and the terminating zero, which is not copied.
    // The size must be at least 4, and tests give different sizes to files so that the result
    // tells which one was read.
    static std::vector<std::uint8_t> font(const char (&signature)[5], std::size_t size = 64) {
        std::vector<std::uint8_t> bytes(size, 0x20);
        std::copy(signature, signature + 4, bytes.begin());
        return bytes;
    }
    // Compresses bytes into a Brotli stream for the ".br" files. The size variable goes in as the
    // capacity of the buffer and comes back as the number of bytes written.
    static std::vector<std::uint8_t> brotli(const std::vector<std::uint8_t>& plain) {
        std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()));
        std::size_t size = out.size();
        EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, plain.size(), plain.data(),
                                          &size, out.data()));
        // The buffer was sized for the worst case; without the cut the file would end in zeros
        // that are not part of the stream.
        out.resize(size);
        return out;
    }
    fs::path put(const fs::path& relative, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before its path is returned to a caller that reads it at once.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    fs::path root_;
};

TEST_F(FontFiles, CandidatesNearestFirst) {
    // The second start differs from the first only by its trailing slash and adds no candidates. A
    // start contributes itself and its parents, six directories at the most, with four folders
    // each and two forms per folder, compressed first. Entry 47 is therefore 8 × 5 + 2 × 3 + 1:
    // sixth directory, fourth folder, plain form. The two system fonts come last.
    const auto c = cjk_font_candidates({"/a/b/c/d/e/f/g", "/a/b/c/d/e/f/g/", "/x"});
    ASSERT_EQ(c.size(), 6u * 8u + 2u * 8u + 2u); // "/x" reaches the root after two directories
    EXPECT_EQ(c[0], "/a/b/c/d/e/f/g/share/tarnel-software/fonts/NotoSansCJKsc-Regular.otf.br");
    EXPECT_EQ(c[1], "/a/b/c/d/e/f/g/share/tarnel-software/fonts/NotoSansCJKsc-Regular.otf");
    EXPECT_EQ(c[2], "/a/b/c/d/e/f/g/Resources/fonts/NotoSansCJKsc-Regular.otf.br");
    EXPECT_EQ(c[4], "/a/b/c/d/e/f/g/resources/fonts/NotoSansCJKsc-Regular.otf.br");
    EXPECT_EQ(c[6], "/a/b/c/d/e/f/g/fonts/NotoSansCJKsc-Regular.otf.br");
    EXPECT_EQ(c[8], "/a/b/c/d/e/f/share/tarnel-software/fonts/NotoSansCJKsc-Regular.otf.br");
    EXPECT_EQ(c[47], "/a/b/fonts/NotoSansCJKsc-Regular.otf"); // the sixth directory
    EXPECT_EQ(c[48], "/x/share/tarnel-software/fonts/NotoSansCJKsc-Regular.otf.br");
    EXPECT_EQ(c[56], "/share/tarnel-software/fonts/NotoSansCJKsc-Regular.otf.br");
    EXPECT_EQ(c[64], "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    EXPECT_EQ(c[65], "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc");
}

TEST_F(FontFiles, NearerDirectoryAndOrderWithinOne) {
    const auto packed = brotli(font("OTTO", 100));
    put("app/bin/fonts/NotoSansCJKsc-Regular.otf.br", packed);
    put("app/share/tarnel-software/fonts/NotoSansCJKsc-Regular.otf", font("ttcf", 80));
    // Seen from app/bin, the compressed file is entry 6 of the nearest directory and the plain one
    // is entry 9, in the parent. The nearer directory wins although its folder ranks lower.
    auto found = search_cjk_font(cjk_font_candidates({root_ / "app/bin"}));
    EXPECT_EQ(found, font("OTTO", 100)); // the compressed one beside the program, decompressed

    put("one/share/tarnel-software/fonts/NotoSansCJKsc-Regular.otf", font("true", 70));
    put("one/fonts/NotoSansCJKsc-Regular.otf.br", packed);
    // Within one directory the folder decides before the form does: the plain file in the share
    // folder (70 bytes) precedes the compressed one in the fonts folder (100 bytes).
    EXPECT_EQ(search_cjk_font(cjk_font_candidates({root_ / "one"})).size(), 70u);
    put("two/fonts/NotoSansCJKsc-Regular.otf", font("true", 70));
    put("two/fonts/NotoSansCJKsc-Regular.otf.br", packed);
    // With both forms in the same folder, the compressed one is taken.
    EXPECT_EQ(search_cjk_font(cjk_font_candidates({root_ / "two"})).size(), 100u);
}

TEST_F(FontFiles, WhatIsRejected) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } rejected[] = {
        {"plain.otf.br", font("OTTO")},  // decompressed first: not Brotli
        {"short.otf", font("OTTO", 11)}, // fewer than 12 bytes
        {"woff.otf", font("wOFF")},      // a web font wrapper
        {"packed-woff.otf.br", brotli(font("wOFF"))},
    };
    // The ".br" suffix decides whether a file is decompressed, and the signature is checked on the
    // result. So a good plain font under that suffix fails, and so does a well-formed stream that
    // holds a wrong signature.
    for (const auto& r : rejected)
        EXPECT_FALSE(accept_font_file(put(r.name, r.bytes))) << r.name;
    // The signature is spelled out character by character because font() takes an array of five,
    // which a pointer cannot bind to.
    for (const char* sig : {"OTTO", "true", "ttcf"})
        EXPECT_TRUE(accept_font_file(
            put(std::string("ok-") + sig + ".otf", font({sig[0], sig[1], sig[2], sig[3], 0}))))
            << sig;
    // The shortest length accepted, one byte more than the rejected "short.otf".
    EXPECT_TRUE(accept_font_file(put("exact.otf", font("OTTO", 12))));
    // TrueType's signature is a version number, 1.0, not letters; 1.1 is none.
    std::vector<std::uint8_t> truetype = font("OTTO");
    // The bytes become 00 01 00 00, which is version 1.0 in 16.16 fixed point; setting the last
    // one to 1 below is enough to be refused.
    truetype[0] = 0;
    truetype[1] = 1;
    truetype[2] = 0;
    truetype[3] = 0;
    EXPECT_TRUE(accept_font_file(put("truetype.ttf", truetype)));
    truetype[3] = 1;
    EXPECT_FALSE(accept_font_file(put("truetype-1.1.ttf", truetype)));
    EXPECT_FALSE(accept_font_file(root_ / "absent.otf"));
    EXPECT_FALSE(accept_font_file(root_)); // a directory
}

TEST_F(FontFiles, FifoHugeFileAndBombAreSkipped) {
    fs::create_directories(root_ / "d/fonts");
    // A FIFO with no writer: opening it must not wait.
    ASSERT_EQ(mkfifo((root_ / "d/fonts/NotoSansCJKsc-Regular.otf.br").c_str(), 0600), 0);
    // 65 MiB of a plain font.
    {
        // Seeking to one byte before the end and writing a single byte gives the file its full
        // length without writing the 65 MiB. The enclosing block closes the stream, so that the
        // length is on disk before the file is checked.
        std::ofstream big(root_ / "d/fonts/NotoSansCJKsc-Regular.otf", std::ios::binary);
        big.write("OTTO", 4);
        big.seekp(static_cast<std::streamoff>(65u << 20) - 1);
        big.put('\0');
    }
    EXPECT_FALSE(accept_font_file(root_ / "d/fonts/NotoSansCJKsc-Regular.otf.br"));
    EXPECT_FALSE(accept_font_file(root_ / "d/fonts/NotoSansCJKsc-Regular.otf"));
    // A few kilobytes that decompress to 65 MiB.
    std::vector<std::uint8_t> plain = font("OTTO", 65u << 20);
    const auto bomb = brotli(plain);
    plain.clear();
    // Shows that the file itself is small, under 64 KiB, so its refusal below can only come from
    // the size it decompresses to.
    ASSERT_LT(bomb.size(), 64u << 10);
    put("e/fonts/NotoSansCJKsc-Regular.otf.br", bomb);
    EXPECT_FALSE(accept_font_file(root_ / "e/fonts/NotoSansCJKsc-Regular.otf.br"));
    // Just under the limit is fine.
    put("f/fonts/NotoSansCJKsc-Regular.otf.br", brotli(font("OTTO", 64u << 20)));
    // Exactly 64 MiB after decompression is still accepted, where 65 MiB was not.
    EXPECT_TRUE(accept_font_file(root_ / "f/fonts/NotoSansCJKsc-Regular.otf.br"));
    // The search moves past all of them to the next directory.
    put("d/share/tarnel-software/fonts/NotoSansCJKsc-Regular.otf", font("ttcf"));
    EXPECT_EQ(search_cjk_font(cjk_font_candidates({root_ / "d"})), font("ttcf"));
}

TEST(Fonts, EmbeddedAndFoundBesideTheProgram) {
    // The embedded face starts with the bytes 00 01 of the TrueType signature. Its exact length is
    // fixed here, so replacing the face means changing this number too.
    const auto inter = embedded_ui_font();
    EXPECT_EQ(inter.size(), 879708u);
    EXPECT_EQ(inter[0], 0x00);
    EXPECT_EQ(inter[1], 0x01);
    ASSERT_TRUE(current_module_path());
    const auto cjk = cjk_font_data();
    // Stops the test before the first four bytes are read from data that may be empty. The CJK
    // face has to be reachable from the running program for this to pass.
    ASSERT_GT(cjk.size(), 1u << 20);
    EXPECT_EQ(std::string(cjk.begin(), cjk.begin() + 4), "OTTO");
    // Equal addresses mean that the second call hands out the same bytes instead of loading them
    // again.
    EXPECT_EQ(cjk_font_data().data(), cjk.data()); // searched once
}

TEST(Fonts, InstalledFamiliesAndTextStyles) {
    Harness h;
    install_fonts(h.ctx());
    const FontDefinitions& d = h.ctx().font_definitions();
    using Names = std::vector<std::string>;
    // The order of names is part of the check: a face is consulted only for characters that those
    // before it lack, so the CJK face stands last in each of these families.
    EXPECT_EQ(d.families.at("proportional"),
              (Names{"rudez-inter-regular", "dejavu-sans", "symbola-fallback", "rudez-cjk"}));
    EXPECT_EQ(d.families.at("monospace"),
              (Names{"dejavu-sans-mono", "dejavu-sans", "symbola-fallback", "rudez-cjk"}));
    EXPECT_EQ(d.families.at("rudez-button"),
              (Names{"rudez-inter-button", "rudez-ui-fallback-dejavu-sans",
                     "rudez-ui-fallback-symbola-fallback", "rudez-cjk"}));
    EXPECT_EQ(d.families.at("rudez-emphasis"),
              (Names{"rudez-inter-emphasis", "rudez-ui-fallback-dejavu-sans",
                     "rudez-ui-fallback-symbola-fallback", "rudez-cjk"}));
    for (bool dark : {true, false}) {
        const Style& s = *h.ctx().style_of(dark);
        EXPECT_EQ(s.text_styles.at("button").family, "rudez-button");
        EXPECT_EQ(s.text_styles.at("heading").family, "rudez-emphasis");
        // Installing the fonts changes the family of this text style but not its size, in the dark
        // style and in the light one.
        EXPECT_EQ(s.text_styles.at("button").size, Style::dark().text_styles.at("button").size);
        EXPECT_EQ(s.text_styles.at("body").family, "proportional");
    }
}

TEST(Fonts, GlyphsAreInTheAtlasOfTheFirstFrameThatDrawsThem) {
    Harness h;
    install_fonts(h.ctx());
    const std::string text = "Schließen · 关闭 閉じる 닫기 Закрыть";
    std::string drawn_with;
    // Runs once per pass, so after a frame the name is the one seen by the last pass, the one that
    // is shown.
    auto build = [&](Ui& ui) {
        ui.label(text);
        ui.button("Play");
        // A size no text has used yet.
        drawn_with = ui.ctx().font_for({"proportional", 26.0f}, "Tempo")->ConfigData->Name;
    };
    // The pass that asked for them is dropped; the frame shows the pass drawn with them.
    const FrameOutput first = h.frame({}, build);
    EXPECT_EQ(first.passes, 2);
    EXPECT_EQ(drawn_with, "rudez-inter-regular 26");
    const char* p = text.data();
    // Walks the text one character at a time; the decoder returns how many bytes the character
    // took. Every character, the spaces and the middle dot included, must have a glyph after the
    // very first frame.
    while (p < text.data() + text.size()) {
        unsigned int c = 0;
        p += ImTextCharFromUtf8(&c, p, text.data() + text.size());
        EXPECT_TRUE(h.ctx().has_glyph(FontId{"proportional", 14.0f}, c)) << std::hex << c;
    }
    // The same text again needs nothing new: one pass, and an infinite delay, which means no
    // repaint is scheduled.
    const FrameOutput settled = h.frame({}, build);
    EXPECT_EQ(settled.passes, 1);
    EXPECT_EQ(settled.repaint_after, std::numeric_limits<double>::infinity());
    // A character no face has is asked for once, not every frame.
    h.frame({}, [](Ui& ui) { ui.label("\u0F00"); });
    h.frame({}, [](Ui& ui) { ui.label("\u0F00"); });
    // By the third frame the missing character no longer causes a repaint. If it were asked for
    // again each time, the program would never come to rest.
    EXPECT_EQ(h.frame({}, [](Ui& ui) { ui.label("\u0F00"); }).repaint_after,
              std::numeric_limits<double>::infinity());
}

// The glyphs a text asks for are baked, each run of consecutive characters on its own: a
// character beyond the atlas's reach (an emoji) costs the others nothing, and what lies between
// two characters asked for is not baked with them.
TEST(Fonts, TheCharactersAskedForAreBakedAndNoMore) {
    Harness h;
    install_fonts(h.ctx());
    // The last two characters are neighbours, U+95ED and U+95EE, and form one run; U+5173 is a run
    // of its own. U+7A00, checked below, lies in the gap between the runs.
    const auto build = [](Ui& ui) { ui.label("\u5173 \U0001F600 \u95ED\u95EE"); }; // 关 😀 闭问
    h.frame({}, build);
    h.frame({}, build);
    const FontId body{"proportional", 14.0f};
    for (const char32_t c : {U'\u5173', U'\u95ED', U'\u95EE'})
        EXPECT_TRUE(h.ctx().has_glyph(body, c)) << std::hex << unsigned(c);
    EXPECT_FALSE(h.ctx().has_glyph(body, U'\u7A00')) << "a character between them";
    EXPECT_FALSE(h.ctx().has_glyph(body, U'\U0001F600'));
}

TEST(Fonts, AWantedSizeIsMadeBeforeTextAsksForIt) {
    Harness h;
    install_fonts(h.ctx());
    h.frame({}, [](Ui& ui) { ui.label("Tempo"); });
    // Announces the size without drawing with it. The next frame, which draws only at the usual
    // size, is where the new size gets made.
    h.ctx().want_font({"proportional", 26.0f});
    h.frame({}, [](Ui& ui) { ui.label("Tempo"); });
    EXPECT_TRUE(h.ctx().has_glyph(FontId{"proportional", 26.0f}, U'T'));
    const FrameOutput first_use = h.frame({}, [](Ui& ui) {
        ui.ctx().font_for({"proportional", 26.0f}, "Tempo");
        ui.label("Tempo");
    });
    // A second pass would mean that the size, or one of the letters at that size, was still absent
    // when first used.
    EXPECT_EQ(first_use.passes, 1) << "the size was made again on its first use";
}

TEST(Fonts, AFaceTheBuilderRefusesLeavesTheLastAtlasThatBuilt) {
    Harness h;
    install_fonts(h.ctx());
    auto build = [](Ui& ui) { ui.label("Tempo"); };
    // Builds the good atlas that has to survive the refusal further down.
    h.frame({}, build);
    const FontDefinitions built = h.ctx().font_definitions();
    // Passes the signature check, but no font builder can read it.
    auto damaged = std::make_shared<std::vector<std::uint8_t>>(4096, 0x5A);
    // Copies the four letters without the terminating zero, so the rest stays filler.
    std::copy_n("OTTO", 4, damaged->begin());
    FontDefinitions with_damaged = built;
    with_damaged.fonts["damaged"] = {*damaged, damaged, 0};
    with_damaged.families["proportional"].push_back("damaged");
    // Takes effect with the next frame, where the build fails. Afterwards both the atlas and the
    // definitions must be the earlier ones, with the damaged face gone from the font table and
    // from its family.
    h.ctx().set_font_definitions(with_damaged);
    std::string body;
    h.frame({}, [&](Ui& ui) {
        body = ui.ctx().font_for({"proportional", 14.0f}, "Tempo")->ConfigData->Name;
    });
    EXPECT_EQ(body, "rudez-inter-regular 14");
    EXPECT_TRUE(h.ctx().has_glyph(FontId{"proportional", 14.0f}, U'T'));
    EXPECT_EQ(h.ctx().font_definitions().fonts.count("damaged"), 0u);
    EXPECT_EQ(h.ctx().font_definitions().families.at("proportional"),
              built.families.at("proportional"));
}

TEST(Fonts, ButtonAndHeadingWeights) {
    Harness h;
    install_fonts(h.ctx());
    std::string button, heading, body;
    auto build = [&](Ui& ui) {
        // The name in the atlas holds the face and the baked size, so one string checks both.
        auto name = [](ImFont* f) { return std::string(f->ConfigData->Name); };
        button = name(ui.ctx().font_for({"rudez-button", 14.0f}));
        // The installed heading style uses the emphasis family, which is what a size without a
        // family resolves to here.
        heading = name(ui.ctx().font_for(resolve_font_id(ui, 18.0f)));
        body = name(ui.ctx().font_for({"proportional", 13.5f}));
    };
    h.frame({}, build);
    h.frame({}, build);
    EXPECT_EQ(button, "rudez-inter-button 14");
    EXPECT_EQ(heading, "rudez-inter-emphasis 18");
    EXPECT_EQ(body, "rudez-inter-regular 14"); // the nearest ladder size at or above
}

TEST(Fonts, BakedAtTheScreensDensityMeasuredInPoints) {
    Harness h;
    install_fonts(h.ctx());
    float baked = 0.0f, width = 0.0f;
    auto build = [&](Ui& ui) {
        // The baked size is in pixels of the screen and the measured width in points. At two
        // pixels per point the first doubles from 14 to 28, while the second should stay nearly
        // the same.
        ImFont* font = ui.ctx().font_for({"proportional", 14.0f}, "Tempo");
        baked = font->FontSize;
        width = text_size("Tempo", 14.0f, font).x;
    };
    h.frame({}, build);
    const float width_at_one = width;
    EXPECT_EQ(baked, 14.0f);
    h.set_pixels_per_point(2.0f);
    h.frame({}, build);
    EXPECT_EQ(baked, 28.0f);
    // Points, not pixels: hinting rounds advances differently at the two sizes, no more.
    EXPECT_NEAR(width, width_at_one, width_at_one * 0.15f);
}

TEST(Fonts, FallbackGlyphsHaveTheEmOfTheFirstFace) {
    Harness h;
    install_fonts(h.ctx());
    float ideograph = 0.0f;
    auto build = [&](Ui& ui) {
        ImFont* font = ui.ctx().font_for({"proportional", 14.0f}, "关");
        // The lookup gives null until the glyph is baked, instead of a substitute whose advance
        // would be measured by mistake. If it never arrives the value stays 0 and the comparison
        // fails.
        if (const ImFontGlyph* g = font->FindGlyphNoFallback(0x5173))
            ideograph = g->AdvanceX;
    };
    h.frame({}, build);
    h.frame({}, build);
    // A CJK ideograph is one em wide: Inter's em at a 14-point line (its line extent is
    // (1984 + 494) / 2048 em), not the CJK face's own smaller one (1.448 em to the line).
    EXPECT_NEAR(ideograph, 14.0f * 2048.0f / (1984.0f + 494.0f), 0.8f);
}

TEST(Fonts, ResolveFontId) {
    Harness h;
    // The cases build on one another: the family comes from the heading style, then from the body
    // style once heading is erased, then from the built-in default once no style is left. An
    // override takes effect even with no styles. The size is the one passed in.
    h.frame({}, [](Ui& ui) {
        EXPECT_EQ(resolve_font_id(ui, 12.0f).family, "proportional"); // heading's family
        EXPECT_EQ(resolve_font_id(ui, 12.0f).size, 12.0f);
        ui.style_mut().text_styles.erase("heading");
        ui.style_mut().text_styles["body"].family = "monospace";
        EXPECT_EQ(resolve_font_id(ui, 9.0f).family, "monospace");
        ui.style_mut().text_styles.clear();
        EXPECT_EQ(resolve_font_id(ui, 9.0f).family, "proportional");
        ui.style_mut().override_font_family = "rudez-emphasis";
        EXPECT_EQ(resolve_font_id(ui, 9.0f).family, "rudez-emphasis");
    });
}

TEST(Fonts, LadderSizes) {
    const struct {
        float size, want;
    } cases[] = {{1, 10}, {10, 10}, {10.5f, 11}, {14, 14}, {15, 16}, {40, 40}, {41, 40}, {500, 40}};
    // A size goes up to the next step that exists (10.5 to 11, 15 to 16) and is held between 10
    // and 40, so text beyond 40 uses the largest step.
    for (auto c : cases)
        EXPECT_EQ(ladder_size(c.size), c.want) << c.size;
}

} // namespace
} // namespace rudez
