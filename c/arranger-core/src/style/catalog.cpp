/*
 * Answers questions about built-in styles, families and genres from constant tables, looked up by
 * number, name or id. An enum value is the position of its row, so forward lookups index an array,
 * while reverse lookups search for a text and turn the row found back into a position. Reverse
 * lookups and byte conversions report a miss as an empty optional; lookups that start from an enum
 * value fall back to an empty text or a default row instead. Display texts exist in English and
 * Chinese and are picked per call from the locale tag. Nothing here is written at run time, so
 * calls need no order.
 */
#include "arranger/style/catalog.hpp"

#include <algorithm>

namespace arranger {

namespace {

// One built-in style. The row does not store its own BuiltinStyle value, because its position in
// style_rows is that value. The texts are views of string literals, so they stay valid for the
// whole run and can be handed out without copying.
struct StyleRow {
    // Underscore name, a separate key from the id below. Neither can be derived from the other by
    // swapping punctuation: "swing" has the id "jazz" and "classic_rock" has the id "rock". Both
    // columns must stay free of duplicates, since a search stops at the first match.
    std::string_view kind_name;
    std::string_view id;
    // Family and genre category are independent of each other. "pop_rock" belongs to the Rock
    // family but is listed under the Pop genre, and "funk" is of the Funk family but listed under
    // Blues & Soul.
    StyleFamily family;
    GenreCategory genre_category;
    std::string_view display_name;
    std::string_view display_name_zh;
    // Describes what the style plays in words only; no code here reads it for playback, so a
    // changed pattern needs its two descriptions edited by hand.
    std::string_view description;
    std::string_view description_zh;
};

// Row order must follow the BuiltinStyle enumerators, because row_of and kind_of convert between
// the two by position alone. A row inserted in the middle shifts the meaning of each later value.
// Too many rows fail to compile, but too few do not: the remaining rows would be filled with empty
// texts, and a search for an empty name or id would then match one of them.
constexpr std::array<StyleRow, builtin_style_count> style_rows = {{
    {"modern_pop", "pop", StyleFamily::Pop, GenreCategory::Pop, "Modern Pop", "现代流行",
     "Syncopated root bass, eighth-note hats and firm backbeats.",
     "切分根音贝斯、八分踩镲与扎实反拍。"},
    {"pop_rock", "pop-rock", StyleFamily::Rock, GenreCategory::Pop, "Pop Rock", "流行摇滚",
     "Eighth-note root/fifth drive with picked bass and backbeats.",
     "拨片八分根音与五度推进，军鼓反拍支撑。"},
    {"synth_pop", "synth-pop", StyleFamily::Pop, GenreCategory::Pop, "Synth Pop", "合成器流行",
     "Octave bass, four-on-the-floor kick and offbeat open hats.",
     "八度贝斯、四踩底鼓与弱拍开镲。"},
    {"indie_pop", "indie-pop", StyleFamily::Indie, GenreCategory::Pop, "Indie Pop", "独立流行",
     "Broken-chord bass, quarter hats and an open-hat answer.",
     "分解和弦贝斯、四分踩镲与开镲回应。"},
    {"ballad", "pop-ballad", StyleFamily::Pop, GenreCategory::Pop, "Ballad", "抒情流行",
     "Long two-beat bass notes and spacious side-stick backbeats.",
     "二拍贝斯长音与留有空间的边击反拍。"},
    {"classic_rock", "rock", StyleFamily::Rock, GenreCategory::Rock, "Classic Rock", "经典摇滚",
     "Picked eighth-note bass, eighth hats and solid snare backbeats.",
     "拨片八分贝斯、八分踩镲与稳固军鼓反拍。"},
    {"alternative", "alternative", StyleFamily::Alternative, GenreCategory::Rock, "Alternative",
     "另类摇滚", "Sustained broken-chord bass with displaced kick accents.",
     "延音分解和弦贝斯与错位底鼓重音。"},
    {"indie_rock", "indie", StyleFamily::Indie, GenreCategory::Rock, "Indie Rock", "独立摇滚",
     "Spacious root/fifth bass with a quarter-note ride pulse.",
     "留有空间的根音与五度贝斯，四分叮叮镲领拍。"},
    {"hard_rock", "hard-rock", StyleFamily::Rock, GenreCategory::Rock, "Hard Rock", "硬摇滚",
     "Short root/fifth bass, doubled kick attacks and open hats.",
     "短促根音与五度贝斯、底鼓双击与开镲。"},
    {"punk", "punk", StyleFamily::Punk, GenreCategory::Rock, "Punk", "朋克",
     "Driving eighth-note bass and open-hat backbeat propulsion.",
     "八分贝斯推进，开镲与军鼓反拍驱动。"},
    {"garage_rock", "garage-rock", StyleFamily::Rock, GenreCategory::Rock, "Garage Rock", "车库",
     "Quarter-note bass and kick with eighth hats and crash accents.",
     "四分贝斯与底鼓，八分踩镲及碎音镲重音。"},
    {"heavy_metal", "metal", StyleFamily::Metal, GenreCategory::Metal, "Heavy Metal", "重金属",
     "Picked root/fifth bass, busy kick figures and ride-led eighths.",
     "拨片根音与五度贝斯、密集底鼓音型及八分叮叮镲。"},
    {"thrash_metal", "thrash-metal", StyleFamily::Metal, GenreCategory::Metal, "Thrash Metal",
     "激流", "Tight sixteenth-note bass and kick under eighth-note hats.",
     "紧凑十六分贝斯与底鼓，八分踩镲保持脉冲。"},
    {"groove_metal", "groove-metal", StyleFamily::Metal, GenreCategory::Metal, "Groove Metal",
     "律动金属", "Short syncopated bass/kick figures with a half-time snare.",
     "短促切分贝斯与底鼓音型，半速军鼓落点。"},
    {"alternative_metal", "alternative-metal", StyleFamily::Metal, GenreCategory::Metal,
     "Alternative Metal", "另类金属", "Octave bass, displaced kicks and spacious half-time snare.",
     "八度贝斯、错位底鼓与舒展半速军鼓。"},
    {"progressive_metal", "progressive-metal", StyleFamily::Metal, GenreCategory::Metal,
     "Progressive Metal", "前卫金属", "Two-bar broken-chord bass and shifting kick groups.",
     "两小节分解和弦贝斯与变换分组的底鼓。"},
    {"traditional_blues", "blues", StyleFamily::Blues, GenreCategory::BluesAndSoul,
     "Traditional Blues", "传统蓝调",
     "Shuffled root/fifth eighths with matching hats and backbeats.",
     "根音与五度八分 Shuffle 三连律动，踩镲与反拍同步。"},
    {"blues_rock", "blues-rock", StyleFamily::Rock, GenreCategory::BluesAndSoul, "Blues Rock",
     "蓝调摇滚", "Shuffled picked bass, ride eighths and a late-bar pickup.",
     "拨片贝斯 Shuffle 三连律动、八分叮叮镲与小节末接入音。"},
    {"soul", "soul", StyleFamily::Blues, GenreCategory::BluesAndSoul, "Soul", "灵魂",
     "Connected root/fifth bass with anticipated notes and side-stick.",
     "连贯根音与五度贝斯，提前进入的音符与边击。"},
    {"funk", "funk", StyleFamily::Funk, GenreCategory::BluesAndSoul, "Funk", "放克",
     "Short syncopated octave bass, sixteenth hats and ghost snare.",
     "短促切分八度贝斯、十六分踩镲与弱奏军鼓。"},
    {"motown", "motown", StyleFamily::Blues, GenreCategory::BluesAndSoul, "Motown", "Motown",
     "Moving broken-chord bass over quarter kicks and backbeats.",
     "行进的分解和弦贝斯，四分底鼓与反拍支撑。"},
    {"swing", "jazz", StyleFamily::Jazz, GenreCategory::Jazz, "Swing", "摇摆",
     "Quarter-note walking bass, skip ride and pedal hat on 2 and 4.",
     "四分行进贝斯、摇摆叮叮镲与第 2、4 拍踩镲脚踏。"},
    {"bebop", "bebop", StyleFamily::Jazz, GenreCategory::Jazz, "Bebop", "比波普",
     "Two-bar walking phrases, eighth pickups and light snare comping.",
     "两小节行进乐句、八分接入音与轻奏军鼓伴奏。"},
    {"cool_jazz", "cool-jazz", StyleFamily::Jazz, GenreCategory::Jazz, "Cool Jazz", "冷爵士",
     "Two-beat bass, quarter ride and sparse side-stick responses.",
     "二拍贝斯、四分叮叮镲与稀疏边击回应。"},
    {"jazz_fusion", "jazz-fusion", StyleFamily::Funk, GenreCategory::Jazz, "Jazz Fusion",
     "融合爵士", "Syncopated broken-chord bass with sixteenth-note ride.",
     "切分分解和弦贝斯与十六分叮叮镲。"},
    {"smooth_jazz", "smooth-jazz", StyleFamily::Funk, GenreCategory::Jazz, "Smooth Jazz",
     "顺滑爵士", "Connected broken-chord bass and smooth side-stick backbeats.",
     "连贯分解和弦贝斯与平稳边击反拍。"},
    {"latin_jazz", "latin-jazz", StyleFamily::Jazz, GenreCategory::Jazz, "Latin Jazz", "拉丁爵士",
     "Straight two-bar anticipated bass and clave-like side-stick.",
     "直拍两小节提前贝斯与类 clave 边击节奏。"},
    {"boom_bap", "boom-bap", StyleFamily::Pop, GenreCategory::HipHopAndRnB, "Boom Bap", "Boom Bap",
     "Short root/fifth bass, displaced kicks and firm backbeats.",
     "短促根音与五度贝斯、错位底鼓与扎实反拍。"},
    {"trap", "trap", StyleFamily::Pop, GenreCategory::HipHopAndRnB, "Trap", "Trap",
     "Long bass tones, half-time snare and thirty-second-note hat rolls.",
     "贝斯长音、半速军鼓与三十二分踩镲滚奏。"},
    {"modern_hip_hop", "modern-hip-hop", StyleFamily::Pop, GenreCategory::HipHopAndRnB,
     "Modern Hip-Hop", "Modern Hip-Hop",
     "Sustained octave bass and aligned kicks around a half-time snare.",
     "延音八度贝斯与同步底鼓，围绕半速军鼓展开。"},
    {"contemporary_rn_b", "contemporary-rnb", StyleFamily::Pop, GenreCategory::HipHopAndRnB,
     "Contemporary R&B", "Contemporary R&B",
     "Legato broken-chord bass, sixteenth hats and side-stick.",
     "连奏分解和弦贝斯、十六分踩镲与边击。"},
    {"neo_soul", "neo-soul", StyleFamily::Pop, GenreCategory::HipHopAndRnB, "Neo Soul", "Neo Soul",
     "Displaced bass, kick and side-stick phrases with uneven accents.",
     "错位贝斯、底鼓与边击乐句，重音位置交错。"},
    {"house", "house", StyleFamily::Pop, GenreCategory::Electronic, "House", "House",
     "Offbeat octave bass and open hats over four-on-the-floor kick.",
     "弱拍八度贝斯与开镲，四踩底鼓保持拍点。"},
    {"techno", "techno", StyleFamily::Pop, GenreCategory::Electronic, "Techno", "Techno",
     "Short root-bass pulses, four kicks and sixteenth hats.",
     "短促根音贝斯脉冲、四踩底鼓与十六分踩镲。"},
    {"trance", "trance", StyleFamily::Pop, GenreCategory::Electronic, "Trance", "Trance",
     "Rolling offbeat octave bass, four kicks and open-hat lifts.",
     "滚动弱拍八度贝斯、四踩底鼓与开镲抬升。"},
    {"drum_and_bass", "drum-and-bass", StyleFamily::Pop, GenreCategory::Electronic, "Drum & Bass",
     "Drum & Bass", "Syncopated bass and kick breaks with sixteenth hats and ghost snare.",
     "切分贝斯与底鼓碎拍，十六分踩镲及弱奏军鼓。"},
    {"downtempo", "downtempo", StyleFamily::Pop, GenreCategory::Electronic, "Downtempo",
     "Downtempo", "Long root/fifth bass, sparse kicks and a half-time side-stick.",
     "根音与五度贝斯长音、稀疏底鼓与半速边击。"},
    {"synthwave", "synthwave", StyleFamily::Pop, GenreCategory::Electronic, "Synthwave",
     "Synthwave", "Pulsing octave eighths with sixteenth hats and steady backbeats.",
     "脉冲八度八分贝斯、十六分踩镲与稳定反拍。"},
    {"folk", "folk", StyleFamily::Country, GenreCategory::FolkAndCountry, "Folk", "民谣",
     "Two-beat root/fifth bass with restrained kick and side-stick.",
     "二拍根音与五度贝斯，克制的底鼓与边击。"},
    {"country", "country", StyleFamily::Country, GenreCategory::FolkAndCountry, "Country", "乡村",
     "Root/fifth bass with a pickup and alternating ghost snare touches.",
     "根音与五度贝斯及接入音，交替弱奏军鼓点缀。"},
    {"bluegrass", "bluegrass", StyleFamily::Country, GenreCategory::FolkAndCountry, "Bluegrass",
     "蓝草", "Short two-beat root/fifth bass with pedal-hat foot taps only.",
     "短促二拍根音与五度贝斯，仅用踩镲脚踏点拍。"},
    {"americana", "americana", StyleFamily::Country, GenreCategory::FolkAndCountry, "Americana",
     "Americana", "Connected quarter-note broken chords with offbeat hats.",
     "连贯四分分解和弦贝斯与弱拍踩镲。"},
    {"folk_rock", "folk-rock", StyleFamily::Rock, GenreCategory::FolkAndCountry, "Folk Rock",
     "民谣摇滚", "Picked root/fifth figures with eighth hats and an open-hat answer.",
     "拨片根音与五度音型、八分踩镲及开镲回应。"},
    {"reggae", "reggae", StyleFamily::Funk, GenreCategory::LatinAndReggae, "Reggae", "Reggae",
     "Offbeat bass with kick and side-stick together on beat 3.",
     "弱拍贝斯，第 3 拍底鼓与边击同时落下。"},
    {"ska", "ska", StyleFamily::Punk, GenreCategory::LatinAndReggae, "Ska", "Ska",
     "Quarter-note root/fifth bass and kick with offbeat open hats.",
     "四分根音与五度贝斯及底鼓，弱拍开镲。"},
    {"bossa_nova", "bossa-nova", StyleFamily::Jazz, GenreCategory::LatinAndReggae, "Bossa Nova",
     "Bossa Nova", "Two-bar root/fifth anticipation with a side-stick rhythm.",
     "两小节根音与五度提前音，边击节奏伴奏。"},
    {"samba", "samba", StyleFamily::Jazz, GenreCategory::LatinAndReggae, "Samba", "Samba",
     "Quick root/fifth bass and kick figures with side-stick and low tom.",
     "快速根音与五度贝斯及底鼓音型，边击与低通鼓点缀。"},
    {"salsa", "salsa", StyleFamily::Funk, GenreCategory::LatinAndReggae, "Salsa", "Salsa",
     "Anticipated two-bar bass, clave-like side-stick and ride-bell accents.",
     "两小节提前贝斯、类 clave 边击与叮叮镲镲帽重音。"},
    {"latin_pop", "latin-pop", StyleFamily::Funk, GenreCategory::LatinAndReggae, "Latin Pop",
     "Latin Pop", "Syncopated octave bass with a three-hit side-stick pattern.",
     "切分八度贝斯与三击边击音型。"},
    {"classical", "classical", StyleFamily::Jazz, GenreCategory::CinematicAndTraditional,
     "Classical", "古典", "Legato bass arpeggios with sparse low tom; bass/percussion only.",
     "连奏贝斯琶音与稀疏低通鼓；仅贝斯与打击乐。"},
    {"orchestral", "orchestral", StyleFamily::Jazz, GenreCategory::CinematicAndTraditional,
     "Orchestral", "管弦", "Long bass roots with low tom and cymbal; no orchestral instruments.",
     "根音贝斯长音、低通鼓与镲片；不含管弦乐器。"},
    {"cinematic", "cinematic", StyleFamily::Jazz, GenreCategory::CinematicAndTraditional,
     "Cinematic", "影视", "Short pedal-bass pulses and a tom ostinato; bass/percussion only.",
     "短促持续低音脉冲与通鼓固定音型；仅贝斯与打击乐。"},
    {"ambient", "ambient", StyleFamily::Jazz, GenreCategory::CinematicAndTraditional, "Ambient",
     "氛围", "Sustained bass with sparse quiet cymbal; no pad instruments.",
     "持续贝斯与稀疏轻奏镲片；不含铺底合成器。"},
    {"world", "world", StyleFamily::Jazz, GenreCategory::CinematicAndTraditional, "World",
     "世界音乐", "3+3+2 bass groups with interlocking toms; bass/percussion only.",
     "3+3+2 贝斯分组与交错通鼓；仅贝斯与打击乐。"},
}};

// Genre names for display, in English and Chinese. There is no id column, so genres can be found
// here by number but not by text.
struct GenreRow {
    std::string_view name;
    std::string_view name_zh;
};

// Indexed by GenreCategory, so the order is part of the contract with that enum. Broad and narrow
// categories stand side by side: built-in blues styles use "Blues & Soul", while the blues entries
// in compatibility_rows use the plain "Blues". The "Other styles" row also serves as the fallback
// for category values outside the table.
constexpr std::array<GenreRow, genre_category_count> genre_rows = {{
    {"Rock", "摇滚"},
    {"Pop", "流行"},
    {"Jazz", "爵士"},
    {"Blues", "布鲁斯"},
    {"Funk", "放克"},
    {"Metal", "金属"},
    {"Country", "乡村"},
    {"Blues & Soul", "蓝调/灵魂"},
    {"Hip-Hop & R&B", "Hip-Hop & R&B"},
    {"Electronic", "电子"},
    {"Folk & Country", "民谣/乡村"},
    {"Latin & Reggae", "拉丁/加勒比"},
    {"Cinematic & Traditional", "影视/传统"},
    {"Other styles", "其他风格"},
}};

// Indexed by StyleFamily; style_family_from_id turns a position straight back into the enum, so
// order matters here too. The first row doubles as the fallback in family_texts. The number
// closing a row equals the count of tags listed in both languages, three in most rows and four for
// jazz, and has to change together with them.
constexpr std::array<FamilyTexts, style_family_count> family_rows = {{
    {"rock",
     "Rock",
     "摇滚",
     "Driving eighth-note bass and a firm backbeat.",
     "推进感八分贝斯，配以扎实反拍。",
     {"driving", "backbeat", "guitar"},
     {"推进", "反拍", "吉他"},
     3},
    {"pop",
     "Pop",
     "流行",
     "Even pocket with a four-on-the-floor foundation.",
     "均衡律动，四踩底鼓稳定推进。",
     {"polished", "four-on-the-floor", "pocket"},
     {"精致", "四踩", "律动"},
     3},
    {"blues",
     "Blues",
     "布鲁斯",
     "Loose walking movement with a restrained swung backbeat.",
     "松弛的行走贝斯，配以克制的摇摆反拍。",
     {"shuffle", "walking", "swing"},
     {"摇摆", "行走贝斯", "律动"},
     3},
    {"metal",
     "Metal",
     "金属",
     "Dense low-register bass and double-kick momentum.",
     "低音区密集贝斯，双踩底鼓强力推进。",
     {"heavy", "double-kick", "aggressive"},
     {"厚重", "双踩", "强劲"},
     3},
    {"indie",
     "Indie",
     "独立",
     "Open pocket with dynamic post-rock drum movement.",
     "开阔律动，鼓组带有动态的后摇起伏。",
     {"dynamic", "open", "post-rock"},
     {"动态", "开阔", "后摇"},
     3},
    {"funk",
     "Funk",
     "放克",
     "Syncopated octave bass with ghost-note drum detail.",
     "切分八度贝斯，鼓组加入幽灵音细节。",
     {"syncopated", "ghost-notes", "octaves"},
     {"切分", "幽灵音", "八度"},
     3},
    {"punk",
     "Punk",
     "朋克",
     "Eighth-note bass and a D-beat kick pattern with strong snare backbeats.",
     "八分贝斯与 D-beat 底鼓，军鼓反拍突出。",
     {"fast", "direct", "backbeat"},
     {"快速", "直接", "反拍"},
     3},
    {"country",
     "Country",
     "乡村",
     "Two-beat root/fifth bass and an eighth-note snare train with backbeat accents.",
     "二拍根音五度贝斯，八分军鼓火车节奏与反拍重音。",
     {"two-beat", "restrained", "roots"},
     {"二拍", "克制", "根源"},
     3},
    {"alternative",
     "Alternative",
     "另类",
     "Brooding sustained bass with wide, forceful drums.",
     "持续低沉的贝斯，配以宽阔有力的鼓组。",
     {"dynamic", "build", "driving"},
     {"动态", "渐强", "推进"},
     3},
    {"jazz",
     "Jazz",
     "爵士",
     "Connected acoustic walking bass, swing ride and sparse snare comping.",
     "连贯的原声行进贝斯、摇摆叮叮镲与疏落军鼓应答。",
     {"walking", "swing", "acoustic", "ride"},
     {"行进贝斯", "摇摆", "原声", "叮叮镲"},
     4},
}};

// A separate list from style_rows, with its own texts and categories. Ids may occur in both:
// "pop-ballad" and "blues-rock" do, and "blues-rock" is filed under Blues here but under Blues &
// Soul there. The id and kind name lookups in this code search style_rows alone, so "britpop" is
// not found by builtin_style_from_id.
constexpr std::array<CompatibilityStyleRecord, compatibility_style_count> compatibility_rows = {{
    {"britpop", "Britpop", "英伦摇滚", StyleFamily::Rock, GenreCategory::Rock, 3,
     "Quarter-note bass drive; hats open into a ride-led answer.",
     "四分贝斯推进，镲片在回应乐句转向叮叮镲。"},
    {"pop-ballad", "Pop Ballad", "流行抒情", StyleFamily::Pop, GenreCategory::Pop, 6,
     "Long bass notes, sparse kick and side-stick backbeats.", "长音贝斯、疏落底鼓与边击反拍。"},
    {"disco-pop", "Disco Pop", "迪斯科流行", StyleFamily::Pop, GenreCategory::Pop, 7,
     "Four-on-the-floor kick, offbeat open hats and octave bass.",
     "四踩底鼓、弱拍开镲与八度贝斯。"},
    {"slow-blues", "Slow Blues", "慢板布鲁斯", StyleFamily::Blues, GenreCategory::Blues, 9,
     "Sustained two-beat bass and spacious shuffled drum answers.",
     "二拍长音贝斯，留有空间的摇摆鼓组回应。"},
    {"blues-rock", "Blues Rock", "布鲁斯摇滚", StyleFamily::Rock, GenreCategory::Blues, 10,
     "Shuffled eighth-note bass drive and firm snare backbeats.",
     "摇摆八分贝斯推进，军鼓反拍扎实。"},
    {"jazz-two-feel", "Jazz Two-Feel", "二拍爵士", StyleFamily::Jazz, GenreCategory::Jazz, 12,
     "Half-note acoustic bass; the ride opens up at phrase endings.",
     "二分原声贝斯，句末叮叮镲增加摇摆细分。"},
    {"jazz-ballad", "Jazz Ballad", "爵士抒情", StyleFamily::Jazz, GenreCategory::Jazz, 13,
     "Spacious acoustic bass, quarter-note ride and quiet side-stick comping.",
     "舒展的原声贝斯、四分叮叮镲与轻奏边击伴奏。"},
}};

// The enum values in table order, built at compile time by casting the positions 0, 1, 2 and so
// on. This relies on the enumerators being contiguous from zero. It has static storage, which lets
// builtin_styles return a span of it.
constexpr std::array<BuiltinStyle, builtin_style_count> all_styles = [] {
    std::array<BuiltinStyle, builtin_style_count> kinds{};
    for (std::size_t i = 0; i < kinds.size(); ++i)
        kinds[i] = static_cast<BuiltinStyle>(i);
    return kinds;
}();

// Copies the kind_name column into an array of its own, because a span needs the names next to
// each other in memory and in style_rows they are separated by the other fields. Deriving it from
// the table keeps the two from drifting apart.
constexpr std::array<std::string_view, builtin_style_count> kind_names = [] {
    std::array<std::string_view, builtin_style_count> names{};
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = style_rows[i].kind_name;
    return names;
}();

// Gives the row for an enum value, or null when the value lies beyond the table, which a cast from
// a raw number can produce. The accessors below test for null before reading a field.
const StyleRow* row_of(BuiltinStyle kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < style_rows.size() ? &style_rows[i] : nullptr;
}

// Linear search with an exact, case-sensitive comparison: "modern_pop" is found, while
// "Modern_Pop" and "modern-pop" give null.
const StyleRow* row_by_kind_name(std::string_view name) {
    const auto it = std::find_if(style_rows.begin(), style_rows.end(),
                                 [&](const StyleRow& r) { return r.kind_name == name; });
    return it == style_rows.end() ? nullptr : &*it;
}

// Same search over the id column. The id "rock" leads to the classic_rock row, although no kind
// name is spelled "rock".
const StyleRow* row_by_id(std::string_view id) {
    const auto it = std::find_if(style_rows.begin(), style_rows.end(),
                                 [&](const StyleRow& r) { return r.id == id; });
    return it == style_rows.end() ? nullptr : &*it;
}

// Recovers the enum value from the row's distance to the start of the table: a pointer to the
// third row gives 2, the position of synth_pop. The pointer must come from style_rows and must not
// be null, so callers return early on a failed search.
BuiltinStyle kind_of(const StyleRow* row) {
    return static_cast<BuiltinStyle>(row - style_rows.data());
}

// Chooses between two finished texts; a locale that is neither Chinese nor English gets the
// English one.
std::string_view pick(std::string_view en, std::string_view zh, std::string_view locale) {
    return uses_chinese_texts(locale) ? zh : en;
}

} // namespace

// Checks the bound before casting, so a stored or received byte cannot become an enum value
// without a row. Code 0 is the first row, modern_pop, and a code equal to builtin_style_count is
// already rejected.
std::optional<BuiltinStyle> builtin_style_from_code(std::uint8_t code) {
    if (code >= builtin_style_count)
        return std::nullopt;
    return static_cast<BuiltinStyle>(code);
}

// Same range check for families. Unlike family_texts, which answers an out-of-range value with its
// first row, a bad code is reported here as an empty optional.
std::optional<StyleFamily> style_family_from_code(std::uint8_t code) {
    if (code >= style_family_count)
        return std::nullopt;
    return static_cast<StyleFamily>(code);
}

// Same range check for genre categories; an unknown code is not mapped to OtherStyles here, so the
// caller can tell it apart from a real one.
std::optional<GenreCategory> genre_category_from_code(std::uint8_t code) {
    if (code >= genre_category_count)
        return std::nullopt;
    return static_cast<GenreCategory>(code);
}

// The span refers to static storage and may be kept. Its order is the table order.
std::span<const BuiltinStyle, builtin_style_count> builtin_styles() {
    return all_styles;
}

// The view refers to a string literal and needs no copy to outlive the call. An out-of-range value
// gives an empty view, not an error.
std::string_view style_id_text(BuiltinStyle kind) {
    const StyleRow* row = row_of(kind);
    return row ? row->id : std::string_view{};
}

// The inverse of parse_style_kind_name for values that have a row; an out-of-range value gives an
// empty view.
std::string_view style_kind_name(BuiltinStyle kind) {
    const StyleRow* row = row_of(kind);
    return row ? row->kind_name : std::string_view{};
}

// There is no empty family to return, so an out-of-range value is reported as Rock. A caller that
// must detect bad values has to check the code first, for instance with builtin_style_from_code.
StyleFamily style_family(BuiltinStyle kind) {
    const StyleRow* row = row_of(kind);
    return row ? row->family : StyleFamily::Rock;
}

// Falls back to OtherStyles, a category that no row in style_rows uses, so for this table that
// answer marks a value without a row.
GenreCategory style_genre_category(BuiltinStyle kind) {
    const StyleRow* row = row_of(kind);
    return row ? row->genre_category : GenreCategory::OtherStyles;
}

// Out-of-range values give an empty view whatever the locale. Some styles carry the same text in
// both languages, such as "House", so equal results do not mean the locale was ignored.
std::string_view style_display_name(BuiltinStyle kind, std::string_view locale) {
    const StyleRow* row = row_of(kind);
    return row ? pick(row->display_name, row->display_name_zh, locale) : std::string_view{};
}

// Selects the language the same way as style_display_name, so a name and description fetched with
// one locale match.
std::string_view style_description(BuiltinStyle kind, std::string_view locale) {
    const StyleRow* row = row_of(kind);
    return row ? pick(row->description, row->description_zh, locale) : std::string_view{};
}

// Unlike the style accessors this does not return an empty view for a bad value, because it first
// redirects the index to an existing row.
std::string_view genre_display_name(GenreCategory category, std::string_view locale) {
    auto i = static_cast<std::size_t>(category);
    // Must run before the indexing below, since operator[] does no bounds check.
    if (i >= genre_rows.size())
        i = static_cast<std::size_t>(GenreCategory::OtherStyles);
    return pick(genre_rows[i].name, genre_rows[i].name_zh, locale);
}

// Returns an owned copy, not a view. An out-of-range family takes the first row through
// family_texts and so yields "rock", the same default that style_family uses.
std::string family_id_text(StyleFamily family) {
    return std::string(family_texts(family).id);
}

// Reads family ids, which are a different set from style ids even where the spelling agrees:
// "jazz" here means the Jazz family, while builtin_style_from_id reads "jazz" as the swing style.
std::optional<StyleFamily> style_family_from_id(std::string_view text) {
    for (std::size_t i = 0; i < family_rows.size(); ++i) {
        // An exact match is needed, so "Rock" is not found although "rock" is. The position found
        // is the enum value, as with style_rows.
        if (family_rows[i].id == text)
            return static_cast<StyleFamily>(i);
    }
    return std::nullopt;
}

// Accepts the underscore form, such as "drum_and_bass"; the hyphenated id goes to
// builtin_style_from_id. The text is matched as given, without trimming or case folding.
std::optional<BuiltinStyle> parse_style_kind_name(std::string_view text) {
    const StyleRow* row = row_by_kind_name(text);
    if (!row)
        return std::nullopt;
    return kind_of(row);
}

// Lines up with builtin_styles: the name at a position belongs to the style at the same position.
std::span<const std::string_view, builtin_style_count> style_kind_names() {
    return kind_names;
}

// Accepts the hyphenated form: "contemporary-rnb" gives the value whose kind name is
// "contemporary_rn_b". An unknown id gives an empty optional.
std::optional<BuiltinStyle> builtin_style_from_id(std::string_view id) {
    const StyleRow* row = row_by_id(id);
    if (!row)
        return std::nullopt;
    return kind_of(row);
}

// Translates between the two naming schemes through the table, since rewriting underscores as
// hyphens would give "contemporary-rn-b" instead of "contemporary-rnb". The optional separates an
// unknown name from a row's text.
std::optional<std::string_view> style_id_for_kind_name(std::string_view name) {
    const StyleRow* row = row_by_kind_name(name);
    if (!row)
        return std::nullopt;
    return row->id;
}

// The reverse translation: "indie" gives "indie_rock" and "metal" gives "heavy_metal". The
// returned view is of static text, independent of the argument's lifetime.
std::optional<std::string_view> style_kind_name_for_id(std::string_view id) {
    const StyleRow* row = row_by_id(id);
    if (!row)
        return std::nullopt;
    return row->kind_name;
}

// Decides by the primary language subtag alone, so script and region play no part: "zh-Hans",
// "zh-TW" and "ZH" select the same Chinese texts.
bool uses_chinese_texts(std::string_view locale) {
    // Without a hyphen find returns npos and substr keeps the whole string, which makes a bare
    // "zh" work and leaves an empty locale empty.
    const std::string_view first = locale.substr(0, locale.find('-'));
    // The length test comes first so the two index reads stay in range, and it also turns away
    // "zho". "zh_CN" is not split at the underscore, fails the length test and therefore gets
    // English.
    return first.size() == 2 && (first[0] == 'z' || first[0] == 'Z') &&
           (first[1] == 'h' || first[1] == 'H');
}

// Returns a reference into the constant table, so it stays valid and the caller owns nothing.
const FamilyTexts& family_texts(StyleFamily family) {
    const auto i = static_cast<std::size_t>(family);
    // An out-of-range value gets the rock row, because a reference cannot express a missing
    // result.
    return i < family_rows.size() ? family_rows[i] : family_rows[0];
}

// Exposes the table itself without a copy, in declaration order; searching it by id is left to the
// caller.
std::span<const CompatibilityStyleRecord, compatibility_style_count> compatibility_style_records() {
    return compatibility_rows;
}

} // namespace arranger
