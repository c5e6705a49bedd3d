#pragma once

// String ids of the labels the built-in filters show (sliders, check boxes, menu items).
// Their texts are in resources/builtin_filters.zrc (150..199) and resources/strings.zrc.

namespace zenfir {

// Shared with other texts of the program's table.
inline constexpr int kLabelAutomatic = 11;       // "自動"
inline constexpr int kLabelNone = 12;            // "なし"
inline constexpr int kLabelLevel = 59;           // "レベル"
inline constexpr int kLabelAuto24Toggle = 99;    // "24fps<-30fpsの間引きには自動24fpsの処理を使う"
inline constexpr int kLabelPosition = 116;       // "位置"

inline constexpr int kLabelStrength = 150;
inline constexpr int kLabelRange = 151;
inline constexpr int kLabelThreshold = 152;
inline constexpr int kLabelLowerLimit = 153;
inline constexpr int kLabelUpperLimit = 154;
inline constexpr int kLabelTop = 155;
inline constexpr int kLabelBottom = 156;
inline constexpr int kLabelLeft = 157;
inline constexpr int kLabelRight = 158;
inline constexpr int kLabelCentre = 159;
inline constexpr int kLabelFillWithEdgeColor = 160;
inline constexpr int kLabelBrightness = 161;
inline constexpr int kLabelContrast = 162;
inline constexpr int kLabelGamma = 163;
inline constexpr int kLabelLuminance = 164;
inline constexpr int kLabelSaturation = 165;
inline constexpr int kLabelHue = 166;
// 167..181: the fifteen sliders of "拡張色調補正", Y(offs) to B(gamm), in their order.
inline constexpr int kLabelExtColorFirst = 167;
inline constexpr int kLabelRgbSync = 182;
inline constexpr int kLabelTvToPcScale = 183;
inline constexpr int kLabelPcToTvScale = 184;
inline constexpr int kLabelSpecifiedSize = 185;
// 186..190: the five reductions of "フレームレートの変更" after "なし", in their order.
inline constexpr int kLabelRateReductionFirst = 186;
inline constexpr int kLabelBottomFieldFirst = 191;
inline constexpr int kLabelTopFieldFirst = 192;
inline constexpr int kLabelPositionInterpolation = 193;
inline constexpr int kLabelAdaptiveInterpolation = 194;
inline constexpr int kLabelDoubleStripes = 195;
inline constexpr int kLabelColorInputHeading = 196;
inline constexpr int kLabelColorOutputHeading = 197;

}  // namespace zenfir
