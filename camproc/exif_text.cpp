// Exif and maker-note values as display texts in six languages (UTF-8).
//
// Numbers are formatted from integers by hand rather than with printf's %f, so the decimal
// point stays '.' whatever locale the host program has switched to.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "camproc/camera_model.h"
#include "camproc/dscproc2.h"

namespace dsc {
namespace {

// Every table row and word list below holds one text per language in the same order, so this count
// is also the upper bound Column checks. Raising it without adding a text to each row leaves null
// pointers at the row ends, and building a std::string from one is undefined.
constexpr int kLanguageCount = 6;
// Stands in for a value that has no text, so the caller's display field still gets something
// printable.
constexpr char kNoText[] = "-----";

// Rows are found by comparing value for equality, not by position, so a table may have gaps and
// needs no sorting.
struct ExifTextRow {
    uint32_t value;
    const char* text[kLanguageCount];
};

// Ties a kind number to its rows. The count has to travel with the pointer because the tables
// differ in length and the array size is lost once rows is a plain pointer.
struct ExifKindTable {
    int32_t kind;
    const ExifTextRow* rows;
    size_t count;
};

using ExifWord = const char* const[kLanguageCount];

// Value tables, one per kind; the column is the language.
const ExifTextRow kMeteringModeRows[] = {
    {0, {"不明", "Unknown", "Unbekannt", "Inconnu", "Desconocido", "未知  "}},
    {1, {"平均", "Average", "Integral", "Average", "Average", "平均  "}},
    {2, {"中央重点平均", "Average", "Integral", "Centrale", "Promedio", "平均  "}},
    {3, {"スポット", "Spot", "Spot", "Spot", "Puntual", "点  "}},
    {4, {"マルチスポット", "MultiSpot", "MultiSpot", "MultiSpot", "Multi-punto", "多点 "}},
    {5, {"多分割", "Multi-segment", "Mehrfeld", "Multizones", "Multi-segmento", "多区  "}},
    {6, {"部分", "Partial", "Objektbetont", "Partiel", "Parcial", "局部 "}},
};

// The keys jump from 4 to 9 and from 15 to 17, and then to 255. A value in a gap, such as 16,
// finds no row and ends up as the placeholder.
const ExifTextRow kLightSourceRows[] = {
    {0,
     {"オート/カスタム", "Auto/Custom", "Automatik/Custom", "Automatique/Custom", "Automático/Personalizado",
      "自动/自订  "}},
    {1, {"昼光", "Daylight", "Tageslicht", "Lumière du jour", "Luz diurna", "日光  "}},
    {2, {"蛍光灯", "Fluorescent", "Leuchtstoffröhren", "Fluorescent", "Fluorescente", "荧光灯  "}},
    {3, {"白熱灯", "Tungsten", "Kunstlicht", "Tungstène", "Tungsteno", "钨丝灯  "}},
    {4, {"フラッシュ", "Flash", "Blitz", "Eclair du flash", "Flash", "闪光灯闪光 "}},
    {9, {"晴天", "Daylight", "Tageslicht", "Lumière du jour", "Luz del día", "日光 "}},
    {10, {"曇天", "Cloudy", "Wolken", "Nuageux", "Nublado", "多云 "}},
    {11, {"日陰", "Shade", "Schatten", "Ombre", "Sombra", "背阴光 "}},
    {12,
     {"昼光色蛍光灯", "Daylight Fluorescent Lamp", "Tageslicht-Leuchtstoffröre", "Tube fluorescent type jour",
      "Lámpara fluorescente con luz de día", "日光灯 "}},
    {13,
     {"昼白色蛍光灯", "Cool White Fluorescent Lamp", "Kaltton-Leuchtstoffröhre",
      "Tube fluorescent blanc froid", "Lámpara fluorescente blanca fría", "冷白日光灯"}},
    {14,
     {"白色蛍光灯", "White Fluorescent Lamp", "Weißlicht-Leuchtstoffröhre", "Tube fluorescent blanc neutre",
      "Lámpara fluorescente blanca", "白色日光灯"}},
    {15,
     {"温白色蛍光灯", "Warm White Fluorescent Lamp", "Warmton-Leuchtstoffröhre",
      "Tube fluorescent blanc chaud", "Lámpara fluorescente blanca cálida", "温白色日光灯"}},
    {17, {"標準光A", "Light Source A", "Lichtquelle A", "Source lumière A", "Fuente de luz A", "光源A "}},
    {18, {"標準光B", "Light Source B", "Lichtquelle B", "Source lumière B", "Fuente de luz B", "光源B "}},
    {19, {"標準光C", "Light Source C", "Lichtquelle C", "Source lumière C", "Fuente de luz C", "光源C "}},
    {20, {"D55", "D55", "D55", "D55", "D55", "D55"}},
    {21, {"D65", "D65", "D65", "D65", "D65", "D65"}},
    {22, {"D75", "D75", "D75", "D75", "D75", "D75"}},
    {23, {"D50", "D50", "D50", "D50", "D50", "D50"}},
    {24,
     {"ISO studio tungsten", "ISO studio tungsten", "ISO studio tungsten", "ISO studio tungsten",
      "ISO studio tungsten", "ISO studio tungsten"}},
    {255, {"曇天", "Cloudy", "Wolken", "Nuageux", "Nublado", "多云  "}},
};

// There is no row for 5, so that value shows the placeholder.
const ExifTextRow kExposureProgramRows[] = {
    {0,
     {"テキスト/夜景/夕景", "Text / Night Portrait / Sunset", "Text / Nachtporträt / Sonnenuntergang",
      "Reproduction de texte/Portrait de nuit/Coucher de soleil", "Texto / Retrato nocturno / Puesta de sol",
      "文本模式 / 夜景模式 / 黄昏模式 "}},
    {1, {"マニュアル", "Manual", "Manuell", "Manuel", "Manual", "手动曝光 "}},
    {2, {"プログラム", "Program", "Programm", "Programme", "Programa", "自动程序 "}},
    {3,
     {"絞り優先", "Aperture Priority", "Zeitautomatik", "Priorité ouverture", "Prioridad de apertura",
      "光圈优先 "}},
    {4,
     {"シャッター速度優先", "Shutter Priority", "Blendenautomatik", "Priorité vitesse",
      "Prioridad de obturador", "快门优先 "}},
    {6,
     {"スポーツ", "Sports Action", "Sport/Action", "Mode Sport / Action", "Acción deportiva", "运动模式 "}},
    {7, {"ポートレート", "Portrait", "Porträt", "Portrait", "Retrato", "肖像模式 "}},
    {8, {"風景", "Landscape", "Landschaft", "Paysage", "Paisaje", "风景模式 "}},
};

const ExifTextRow kExposureModeRows[] = {
    {0, {"自動", "Auto", "Automatik", "Automatique", "Automático", "自动 "}},
    {1, {"マニュアル", "Manual", "Manuell", "Manuel", "Manual", "手动曝光 "}},
    {2,
     {"オートブラケット", "Auto Bracketing", "Autom. Reihenaufnahme", "Bracketing auto",
      "Bracketing automático", "自动包围式曝光 "}},
};

const ExifTextRow kWhiteBalanceRows[] = {
    {0, {"自動", "Auto", "Automatik", "Automatique", "Automático", "自动 "}},
    {1, {"マニュアル", "Manual", "Manuell", "Manuel", "Manual", "手动曝光 "}},
};

const ExifTextRow kSceneCaptureTypeRows[] = {
    {0, {"標準", "Normal", "Normal", "Normal", "Normal", "通常 "}},
    {1, {"風景", "Landscape", "Landschaft", "Paysage", "Paisaje", "风景模式 "}},
    {2, {"人物", "Portrait", "Porträt", "Portrait", "Retrato", "肖像模式 "}},
    {3, {"夜景", "Night Portrait", "Nachtporträt", "Portrait de nuit", "Retrato nocturno", "夜景模式 "}},
};

const ExifTextRow kContrastRows[] = {
    {0, {"標準", "Normal", "Normal", "Normal", "Normal", "普通 "}},
    {1, {"弱", "Low", "Niedrig", "Faible", "Bajo", "低 "}},
    {2, {"強", "High", "Hoch", "Fort", "Alto", "高 "}},
};

const ExifTextRow kSaturationRows[] = {
    {0, {"標準", "Normal", "Normal", "Normal", "Normal", "普通 "}},
    {1, {"低", "Low", "Niedrig", "Faible", "Bajo", "低 "}},
    {2, {"高", "High", "Hoch", "Fort", "Alto", "高 "}},
};

const ExifTextRow kSharpnessRows[] = {
    {0, {"標準", "Normal", "Normal", "Normal", "Normal", "普通 "}},
    {1, {"弱", "Soft", "Weich", "Doux", "Suave", "柔和 "}},
    {2, {"強", "Hard", "Hart", "Très net", "Duro", "强光 "}},
};

const ExifTextRow kSubjectDistanceRangeRows[] = {
    {0, {"不明", "Unknown", "Unbekannt", "Inconnu", "Desconocido", "未知  "}},
    {1, {"マクロ", "Macro", "Makro", "Macro", "Macro", "微距摄影 "}},
    {2, {"近景", "Foreground", "Vordergrund", "Avant-plan", "Primer plano", "近景 "}},
    {3, {"遠景", "Background", "Hintergrund", "Arrière-plan", "Fondo", "背景 "}},
};

// The row for 255 matches only if the whole 32-bit value is 255, since DSCExifLongToChar masks
// nothing for this kind.
const ExifTextRow kMakerSubjectProgramRows[] = {
    {0, {"非選択", "OFF", "AUS", "Annulé ", "Apagado", "不启用"}},
    {1, {"ポートレート", "Portrait", "Porträt", "Portrait", "Retrato", "肖像模式"}},
    {2, {"テキスト", "Text", "Text", "Reproduction de texte", "Texto", "文本模式"}},
    {3, {"夜景", "Night Portrait", "Nachtporträt", "Portrait de nuit", "Retrato nocturno", "夜景模式"}},
    {4, {"夕景", "Sunset", "Sonnenuntergang", "Coucher de soleil", "Puesta de sol", "黄昏模式"}},
    {5, {"スポーツ", "Sports Action", "Sport/Action", "Mode Sport / Action", "Acción deportiva", "运动模式"}},
    {6, {"風景", "Landscape", "Landschaft", "Paysage", "Paisaje", "风景模式"}},
    {255, {"その他", "Others", "Andere", "Autre", "Otros", "其他 "}},
};

// Keys here are the low four bits of the stored value, cut out by DSCExifLongToChar. They can
// reach 15, and 10 to 15 have no row and give the placeholder.
const ExifTextRow kMakerColorModeRows[] = {
    {0, {"カラー", "Color", "Farbe", "Couleur", "Color", "色彩"}},
    {1, {"モノクロ", "B&W", "S/W", "Noir & Blanc", "Blanco y negro", "黑白"}},
    {2, {"ビビッドカラー", "VividColor", "Verstärk. Farben", "Saturé ", "ColorIntenso", "鲜艳色彩"}},
    {3, {"ソラリゼーション", "Solarization", "Solarisation", "Solarisation", "Solarización", "反转片效果 "}},
    {4, {"AdobeRGB", "AdobeRGB", "AdobeRGB", "AdobeRVB", "AdobeRGB", "AdobeRGB"}},
    {5, {"セピア", "Sepia", "Sepia", "Sépia", "Sepia", "暗褐色"}},
    {6, {"モノトーン（赤）", "red tone", "Rottönung", "Ton rouge", "tono rojo", "单色调:R"}},
    {7, {"モノトーン（緑）", "green tone", "Grüntönung", "Ton vert", "tono verde", "单色调:G"}},
    {8, {"モノトーン（青）", "blue tone", "Blautönung", "Ton bleu", "tono azul", "单色调:B"}},
    {9, {"ナチュラルカラー", "NaturalColor", "Natürl. Farben", "Naturel", "ColorNatural", "自然色彩"}},
};

const ExifTextRow kMakerImageQualityRows[] = {
    {0, {"RAW", "RAW", "RAW", "RAW", "RAW", "RAW"}},
    {1, {"TIFF", "TIFF", "TIFF", "TIFF", "TIFF", "TIFF"}},
    {2, {"ファイン", "Fine", "Fein", "Fin", "Fina", "精细"}},
    {3, {"スタンダード", "Standard", "Standard", "Standard", "Estándar", "标准"}},
    {4, {"エコノミー", "Economy", "Economy", "Economique", "AhorroDeEne", "经济"}},
    {5, {"エクストラファイン", "Extra fine", "Extrafein", "Très fin", "Extra fino", "超精细"}},
};

// The kinds are written as plain numbers and have to agree with the kind values callers pass in.
// Each kind may appear once: FindKindText stops at the first entry with a matching kind, so a
// second one would not be reached. Taking the count from std::size keeps it right when rows are
// added.
const ExifKindTable kKindTables[] = {
    {13, kMeteringModeRows, std::size(kMeteringModeRows)},
    {15, kLightSourceRows, std::size(kLightSourceRows)},
    {17, kExposureProgramRows, std::size(kExposureProgramRows)},
    {19, kExposureModeRows, std::size(kExposureModeRows)},
    {20, kWhiteBalanceRows, std::size(kWhiteBalanceRows)},
    {22, kSceneCaptureTypeRows, std::size(kSceneCaptureTypeRows)},
    {23, kContrastRows, std::size(kContrastRows)},
    {24, kSaturationRows, std::size(kSaturationRows)},
    {25, kSharpnessRows, std::size(kSharpnessRows)},
    {26, kSubjectDistanceRangeRows, std::size(kSubjectDistanceRangeRows)},
    {27, kMakerSubjectProgramRows, std::size(kMakerSubjectProgramRows)},
    {28, kMakerColorModeRows, std::size(kMakerColorModeRows)},
    {29, kMakerImageQualityRows, std::size(kMakerImageQualityRows)},
};

// Shared by the flash text and the custom-rendered value, so a change of wording here shows in
// both.
const ExifWord kYesWord = {"あり", "Yes", "Ja", "Oui", "Si", "是"};
const ExifWord kNoWord = {"なし", "No", "Nein", "Non", "No", "否 "};
const ExifWord kRedEyeWord = {"赤目軽減あり",
                              "with red-eye reduction",
                              "Mit Rote-Augen-Reduzierung",
                              "Avec réducteur d'yeux rouges",
                              "Con reducción de ojos rojos",
                              "减轻红眼功能 "};
const ExifWord kInfinityWord = {"無限遠", "Infinity", "Unendlich", "Infini", "Infinito", "无穷远 "};
const ExifWord kFlashForcedWord = {"強制発光モード", "Fill-flash",       "Aufhellblitz",
                                   "Fill-flash",     "Flash de relleno", "强制闪光模式 "};
const ExifWord kFlashAutoWord = {"自動発光モード", "Autoflash",        "Autoblitz",
                                 "Flash auto",     "Flash automático", "自动闪光 "};
const ExifWord kFlashSuppressedWord = {"発光禁止モード", "Flash Cancel",    "Blitz aus",
                                       "Flash annulé ",  "Flash cancelado", "禁止闪光模式 "};

// APEX keys in tenths and the exposure time or aperture shown for them.
struct ApexRow {
    // Whole tenths make the lookup an exact integer comparison, with no doubt about floating-point
    // equality: 6.5 is stored as 65.
    int64_t keyTenths;
    const char* text;
};

// Looked up with a key rounded to half steps, so only multiples of 5 can match. Half steps such as
// -45 are absent on purpose of the lookup's fallback: for -4.5 ShutterSpeedText computes 2^4.5 =
// 22.6 seconds and shows 22"5.
const ApexRow kExposureApexTable[] = {
    {-60, "bulb"},   {-50, "32\""}, {-40, "16\""}, {-30, "8\""},  {-20, "4\""},    {-15, "3\""},
    {-10, "2\""},    {-5, "1\"5"},  {0, "1\""},    {5, "2/3"},    {10, "1/2"},     {15, "1/3"},
    {20, "1/4"},     {25, "1/6"},   {30, "1/8"},   {35, "1/10"},  {40, "1/15"},    {45, "1/20"},
    {50, "1/30"},    {55, "1/45"},  {60, "1/60"},  {65, "1/90"},  {70, "1/125"},   {75, "1/180"},
    {80, "1/250"},   {85, "1/350"}, {90, "1/500"}, {95, "1/750"}, {100, "1/1000"}, {105, "1/1500"},
    {110, "1/2000"},
};

// Looked up with a key rounded to tenths, not half steps, which is why keys such as 32 and 37 can
// match. A hit wins over the computed number: 3.5 shows F3.5, where the power of the square root
// of two would give F3.4.
const ApexRow kApertureApexTable[] = {
    {10, "F1.4"}, {20, "F2.0"}, {30, "F2.8"}, {32, "F3.0"}, {35, "F3.5"}, {37, "F3.6"},
    {40, "F4.0"}, {45, "F4.5"}, {50, "F5.6"}, {55, "F6.7"}, {60, "F8.0"}, {65, "F9.5"},
    {70, "F11"},  {80, "F16"},  {90, "F22"},  {100, "F32"},
};

// Takes the table by reference so that its length is deduced and the loop covers exactly its rows.
// A null result is no error but tells the caller to compute the text from the value itself.
template <size_t N>
const char* FindApex(const ApexRow (&table)[N], int64_t keyTenths) {
    for (const ApexRow& row : table) {
        if (row.keyTenths == keyTenths) {
            return row.text;
        }
    }
    return nullptr;
}

// 35 mm conversion per known camera model (index as CameraModelIndex); factor 0 means none.
struct FocalConversion {
    // Multiplies the real focal length, after which the result is held between minimum and
    // maximum. With a factor of 0 the other two fields are ignored.
    double factor;
    double minimum;
    double maximum;
};
// CameraModelIndex picks the row by position, so the order must follow its numbering, and a new
// model there needs a row here or the access runs past the end.
const FocalConversion kFocalConversions[] = {
    {3.933, 28, 200}, {4.916, 35, 250}, {4.916, 35, 250}, {4.916, 35, 250},
    {6.491, 37, 111}, {0, 0, 0},        {3.933, 28, 200}, {3.933, 28, 200},
};

// Turns a language from the caller into an index that is valid for every row and word list.
// Negative numbers and those from 6 up fall back to English, so the lookups behind it need no
// bounds check.
int Column(int32_t language) {
    return language >= 0 && language < kLanguageCount ? language : DSC_LANG_ENGLISH;
}

// Finds the table of the kind first and then the row of the value. A null result covers both an
// unknown kind and an unknown value, and callers replace it with the placeholder. The column is
// used unchecked, so it has to come from Column.
const char* FindKindText(int32_t kind, uint32_t value, int column) {
    for (const ExifKindTable& table : kKindTables) {
        if (table.kind != kind) {
            continue;
        }
        for (size_t i = 0; i < table.count; ++i) {
            if (table.rows[i].value == value) {
                return table.rows[i].text[column];
            }
        }
        return nullptr;
    }
    return nullptr;
}

// Values far beyond anything a camera writes get no text instead of an overflowing integer.
constexpr double kLargestShown = 1e15;

// Guards the casts to int64_t, which are undefined for NaN, infinity or numbers out of range. The
// limit leaves room for the later multiplication by ten: 1e16 is still far below the roughly
// 9.2e18 that int64_t holds.
bool Showable(double x) {
    return std::isfinite(x) && std::fabs(x) < kLargestShown;
}

// Nearest half step, ties going downward on both sides (0.25 -> 0, -0.25 -> -0.5); in tenths.
int64_t RoundToHalfStepTenths(double x) {
    // Splitting off the whole part first leaves a fraction to compare with 0.25 and 0.75, which
    // doubles hold exactly, so ties are decided reliably. For 6.1 the fraction is below 0.25 and
    // the result is 60; for 1.5 it is 15.
    const double i = std::trunc(x);
    const int64_t tenths = static_cast<int64_t>(i) * 10;
    if (x >= 0) {
        const double f = x - i;
        return f <= 0.25 ? tenths : f <= 0.75 ? tenths + 5 : tenths + 10;
    }
    // Below zero the distance from the whole part is measured as a positive number. The strict
    // comparisons send ties to the lower value: -0.75 gives m = 0.75, fails both tests and becomes
    // -10.
    const double m = i - x;
    return m < 0.25 ? tenths : m < 0.75 ? tenths - 5 : tenths - 10;
}

// Nearest tenth, halves away from zero; in tenths.
int64_t RoundToTenthTenths(double x) {
    // The cast drops the fraction toward zero, so the half must be added with the sign of x: 2.34
    // gives 23.9 and then 23, while -0.25 gives -3.0 and then -3. x has to be small enough for ten
    // times its value to fit int64_t.
    return static_cast<int64_t>(x >= 0 ? 10 * x + 0.5 : 10 * x - 0.5);
}

std::string Integer(int64_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64, n);
    return buf;
}

// "%.1f" of a count of tenths, always with '.'.
std::string Tenths(int64_t k) {
    // The sign is printed separately because -5 / 10 is 0 in integers and would lose it; this way
    // -5 becomes "-0.5". Negating in unsigned arithmetic also keeps the smallest int64_t from
    // overflowing.
    const uint64_t magnitude = k < 0 ? 0 - static_cast<uint64_t>(k) : static_cast<uint64_t>(k);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%" PRIu64 ".%" PRIu64, k < 0 ? "-" : "", magnitude / 10,
                  magnitude % 10);
    return buf;
}

// Seconds of one or more: whole seconds, or seconds and a half ("1\"5").
std::string LongExposure(double t) {
    // h is in tenths and a multiple of 5, so its last digit can only be 0 or 5. 2.6 seconds gives
    // 25 and shows 2"5, while 3.1 gives 30 and shows 3".
    const int64_t h = RoundToHalfStepTenths(t);
    const std::string seconds = Integer(h / 10) + "\"";
    return h % 10 == 0 ? seconds : seconds + "5";
}

// Takes an APEX value, where the time is 2^-v seconds. Values close to a table step get the
// customary text, so 6.1 rounds to key 60 and shows 1/60. The others are computed from the
// unrounded v: 11.3 has key 115, which is not in the table, and shows 1/2521.
std::string ShutterSpeedText(double v) {
    const int64_t key = RoundToHalfStepTenths(v);
    if (const char* text = FindApex(kExposureApexTable, key)) {
        return text;
    }
    // A strongly negative v makes exp2 reach 0 and t infinite, which the Showable test below turns
    // into the placeholder.
    const double t = 1 / std::exp2(v);
    if (t >= 1) {
        return Showable(t) ? LongExposure(t) : kNoText;
    }
    if (t >= 0.5) {
        return "0\"" + Integer(RoundToTenthTenths(10 * t));
    }
    // Adding one half makes the later cast round to the nearest integer. For a huge v such as
    // 2000, exp2 overflows to infinity, t is 0 and the reciprocal infinite, so Showable must be
    // asked before the cast.
    const double reciprocal = 1 / t + 0.5;
    return Showable(reciprocal) ? "1/" + Integer(static_cast<int64_t>(reciprocal)) : kNoText;
}

// Works on the time in seconds, unlike ShutterSpeedText, and uses no table. The caller has already
// ruled out a zero denominator.
std::string ExposureTimeText(int32_t numerator, int32_t denominator, double v) {
    if (v >= 1) {
        return LongExposure(v);
    }
    if (v > 0.5) {
        // Feeding ten times v to a function that returns tenths yields hundredths: 0.8 becomes 80
        // and shows 0"80. Two thirds becomes 67, which is singled out to show as a fraction.
        const int64_t hundredths = RoundToTenthTenths(10 * v);
        return hundredths == 67 ? "2/3" : "0\"" + Integer(hundredths);
    }
    // Dividing the original integers avoids rounding twice through v: 10/1250 gives 125.5 and
    // shows 1/125. The cast makes this a floating-point division, so a numerator of 0 gives
    // infinity and the placeholder, not an integer division by zero.
    const double reciprocal = static_cast<double>(denominator) / numerator + 0.5;
    return Showable(reciprocal) ? "1/" + Integer(static_cast<int64_t>(reciprocal)) : kNoText;
}

std::string ApertureText(double v) {
    if (const char* text = FindApex(kApertureApexTable, RoundToTenthTenths(v))) {
        return text;
    }
    // An APEX aperture value is the exponent of the square root of two. For 2.5, which has no
    // table entry, this gives 2.378 and shows F2.4.
    const double f = std::pow(std::sqrt(2.0), v);
    return Showable(f) ? "F" + Tenths(RoundToTenthTenths(f)) : kNoText;
}

std::string FocalLength35Text(int32_t numerator, double v, const char* model) {
    const int32_t index = CameraModelIndex(model);
    // The unknown model must be turned away before its index reaches the table.
    if (numerator == 0 || index == kUnknownCameraModel) {
        return kNoText;
    }
    const FocalConversion& c = kFocalConversions[index];
    double f = v;
    if (c.factor != 0) {
        // The limits keep rounding in the stored focal length from showing a number outside the
        // range. With factor 3.933 and limits 28 and 200, 10 mm shows 39.3 mm, while 5 mm gives
        // 19.7 and is raised to 28.0 mm.
        f = std::fmin(std::fmax(v * c.factor, c.minimum), c.maximum);
    }
    return Tenths(RoundToTenthTenths(f)) + " mm";
}

// Checks the denominator once for all kinds, then lets the kind choose the format. As both parts
// are 32-bit integers, v stays within about 2.1e9 either way, so the cases below may round and
// cast it without Showable.
std::string RationalText(int32_t numerator, int32_t denominator, int32_t kind, const char* model,
                         int column) {
    if (denominator == 0) {
        return kNoText;
    }
    const double v = static_cast<double>(numerator) / denominator;
    switch (kind) {
        case DSC_EXIF_SHUTTER_SPEED_VALUE:
            return ShutterSpeedText(v);
        case DSC_EXIF_EXPOSURE_TIME:
            return ExposureTimeText(numerator, denominator, v);
        case DSC_EXIF_APERTURE_VALUE:
        case DSC_EXIF_MAX_APERTURE_VALUE:
            return ApertureText(v);
        case DSC_EXIF_F_NUMBER:
            return "F" + Tenths(RoundToTenthTenths(v));
        case DSC_EXIF_FOCAL_LENGTH:
            return numerator == 0 ? kNoText : Tenths(RoundToTenthTenths(v)) + " mm";
        case DSC_EXIF_FOCAL_LENGTH_35MM_FROM_MODEL:
            return FocalLength35Text(numerator, v, model);
        case DSC_EXIF_EXPOSURE_BIAS_VALUE:
        case DSC_EXIF_MAKER_SIGNED_VALUE:
            // Only the plus has to be added here, since Tenths writes the minus itself: 1/3 shows
            // +0.3, -1/3 shows -0.3 and zero shows 0.0 without a sign.
            return (v > 0 ? "+" : "") + Tenths(RoundToTenthTenths(v));
        case DSC_EXIF_RESOLUTION:
            return Integer(static_cast<int64_t>(v + 0.5));
        case DSC_EXIF_BRIGHTNESS_VALUE:
            // A numerator of 0xFFFFFFFF means "unknown".
            return numerator == -1 ? kNoText : Tenths(RoundToTenthTenths(v));
        case DSC_EXIF_SUBJECT_DISTANCE:
            // The field is unsigned in the file but arrives as int32_t, so 0xFFFFFFFF is seen as
            // -1. It has to be caught before the division result is used, or it would show as a
            // negative distance.
            if (numerator == -1) {
                return kInfinityWord[column];
            }
            return numerator == 0 ? kNoText : Tenths(RoundToTenthTenths(v)) + " m";
        case DSC_EXIF_DIGITAL_ZOOM_RATIO:
            return numerator == 0 ? "OFF" : Tenths(RoundToTenthTenths(v));
        default:
            return kNoText;
    }
}

// Reads three parts of the Exif flash value: bit 0 for fired, bits 3 and 4 for the mode and bit 6
// for red-eye reduction. 0x59 has them all and gives "Yes (Autoflash, with red-eye reduction)" in
// English; 0x10 gives "No (Flash Cancel)".
std::string FlashText(uint32_t value, int column) {
    const bool fired = (value & 0x01) != 0;
    const bool redEye = (value & 0x40) != 0;
    const uint32_t mode = value & 0x18;
    // Stays null when both mode bits are clear, so the code below tests mode before appending it.
    const char* modeWord = mode == 0x08   ? kFlashForcedWord[column]
                           : mode == 0x10 ? kFlashSuppressedWord[column]
                           : mode == 0x18 ? kFlashAutoWord[column]
                                          : nullptr;
    if (fired) {
        std::string text = kYesWord[column];
        // Red-eye reduction is only mentioned inside these brackets, so 0x41, fired with no mode,
        // shows a plain "Yes".
        if (mode == 0x08 || mode == 0x18) {
            text += std::string(" (") + modeWord;
            if (redEye) {
                text += std::string(", ") + kRedEyeWord[column];
            }
            text += ")";
        }
        return text;
    }
    std::string text = kNoWord[column];
    // The forced mode is left out when the flash did not fire, so 0x08 shows a plain "No".
    if (mode == 0x10 || mode == 0x18) {
        text += std::string(" (") + modeWord + ")";
    }
    return text;
}

// Returns false when the value writes nothing.
bool ShortText(uint32_t value, int32_t kind, int language, std::string& text) {
    const int column = Column(language);
    switch (kind) {
        case DSC_EXIF_ISO_SPEED_RATINGS:
            text = column == DSC_LANG_FRENCH ? Integer(value) + " ISO" : "ISO " + Integer(value);
            return true;
        case DSC_EXIF_FLASH:
            text = FlashText(value, column);
            return true;
        case DSC_EXIF_RESOLUTION_UNIT:
            if (value == 2) {
                text = column == DSC_LANG_FRENCH ? "pouces" : column == DSC_LANG_SPANISH ? "pulgada" : "inch";
                return true;
            }
            if (value == 3) {
                text = column == DSC_LANG_SPANISH ? "centímetro" : "cm";
                return true;
            }
            // A unit other than 2 or 3 leaves the caller's buffer as it was, and Run still reports
            // DSC_OK.
            return false;
        case DSC_EXIF_CUSTOM_RENDERED:
            text = value == 0 ? kNoWord[column] : value == 1 ? kYesWord[column] : kNoText;
            return true;
        case DSC_EXIF_FOCAL_LENGTH_IN_35MM_FILM:
            text = Integer(value) + " mm";
            return true;
        default: {
            const char* found = FindKindText(kind, value, column);
            text = found != nullptr ? found : kNoText;
            return true;
        }
    }
}

// Copies text into the caller's buffer, cutting it before a UTF-8 sequence that would not fit.
DscErrorCode CopyOut(const std::string& text, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    // The comparison is strict because the terminating zero needs a byte too; the copy of size + 1
    // bytes includes it.
    if (text.size() < outSize) {
        std::memcpy(out, text.c_str(), text.size() + 1);
        return DSC_OK;
    }
    size_t n = outSize - 1;
    // text[n] is the first byte left out. If it is a continuation byte (10xxxxxx), the cut is
    // inside a character, so n moves back to that character's lead byte. "不明" has 6 bytes; with
    // outSize 6, n goes from 5 to 3 and only the first character is kept.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        --n;
    }
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return DSC_ERR_BAD_ARGUMENT;
}

// The functions build small strings; should that ever fail, the caller gets the placeholder.
template <typename Build>
DscErrorCode Run(char* out, size_t outSize, Build build) {
    try {
        std::string text;
        if (!build(text)) {
            return DSC_OK;
        }
        return CopyOut(text, out, outSize);
    } catch (...) {
        return CopyOut(kNoText, out, outSize);
    }
}

}  // namespace
}  // namespace dsc

using namespace dsc;

// Has a text for every input, at worst the placeholder, so a usable buffer is written on each
// call. The model matters only for the 35 mm focal length computed from it.
extern "C" DscErrorCode DSCExifRationalToChar(int32_t numerator, int32_t denominator, char* out,
                                              size_t outSize, int32_t kind, const char* model,
                                              int32_t language) {
    return Run(out, outSize, [&](std::string& text) {
        text = RationalText(numerator, denominator, kind, model, Column(language));
        return true;
    });
}

extern "C" DscErrorCode DSCExifShortToChar(uint32_t value, char* out, size_t outSize, int32_t kind,
                                           const char* model, int32_t language) {
    // Only the low 16 bits count, so whatever the caller leaves in the upper half is ignored:
    // 0x10002 is read as 2.
    const uint32_t shortValue = value & 0xFFFF;
    // The range test relies on the short kinds being numbered without foreign kinds between the
    // two ends. A kind outside it yields the placeholder, whereas DSCExifLongToChar writes nothing
    // in that case.
    const bool isShortKind = kind >= DSC_EXIF_ISO_SPEED_RATINGS && kind <= DSC_EXIF_SUBJECT_DISTANCE_RANGE;
    return Run(out, outSize, [&](std::string& text) {
        if (!isShortKind) {
            text = kNoText;
            return true;
        }
        return ShortText(shortValue, kind, language, text);
    });
}

extern "C" DscErrorCode DSCExifLongToChar(uint32_t value, char* out, size_t outSize, int32_t kind,
                                          const char* model, int32_t language) {
    return Run(out, outSize, [&](std::string& text) {
        // Returning false leaves the buffer untouched with DSC_OK, so a caller that may pass other
        // kinds should set the buffer beforehand.
        if (kind < DSC_EXIF_MAKER_SUBJECT_PROGRAM || kind > DSC_EXIF_MAKER_IMAGE_QUALITY) {
            return false;
        }
        // The colour mode keeps effect flags above its low four bits.
        const uint32_t key = kind == DSC_EXIF_MAKER_COLOR_MODE ? value & 0x0F : value;
        const char* found = FindKindText(kind, key, Column(language));
        text = found != nullptr ? found : kNoText;
        return true;
    });
}
