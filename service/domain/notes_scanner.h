#pragma once
// Reads shorthand notes (or any record text) into recognised pieces: a duration, a tongue or
// pulse finding, a formula, a dose, a frequency, an acupoint... Text it does not recognise is
// kept as written, in order, so nothing the doctor typed is lost.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::domain {

enum class PieceKind {
  text,            // not recognised
  label,           // a section name with a colon (辨證：); the record's heading says it already
  duration,        // 3天, 一個月, 昨天
  days,            // a duration that belongs to a prescription (set by the drafter)
  onset,           // 搬重物後, 一週前
  tongue_body,     // 舌淡紅, 齒痕
  tongue_coating,  // 苔白, 少苔
  pulse,           // 脈弦, 弦細
  pattern,         // 氣滯血瘀
  principle,       // 活血化瘀
  drug,            // a formula or a herb
  dose,            // 6g, 1.5錢
  daily_total,     // 共10g/日, 每日共9g: the day's total of the whole prescription
  no_drug,         // 本次未開立藥物, 僅傷科處置: the visit gave no drug
  frequency,       // tid, 一日三次, 飯後
  acu_method,      // 針, 電針
  retention,       // 留針20分鐘
  point,           // 腎俞, 右委中
  aux,             // 拔罐, 艾灸
  technique,       // 推拿, 理筋
  region,          // 右膝, 腰 (after a technique)
  advice,          // 熱敷, 避免提重物, 3天後回診
  history,         // a note for an optional section (過敏史, 過去病史); value names it
  diagnosis,       // an ICD-10-CM code or a Western disease name
  carry_forward,   // 續前方: the previous visit's prescription again
  reading,         // HbA1c 7.8, BP 150/95, ROM 外展90°: a measurement with its value, for the history
  material,        // 王不留行籽貼壓, 外敷如意金黃散: what a procedure applies, not a herb taken
};

struct Piece {
  PieceKind kind = PieceKind::text;
  std::u32string text;             // as written
  std::u32string value;            // lexicon name, method, frequency code, section, or display form
  int days = -1;                   // for a duration: whole days when it converts, else -1
  bool dated = false;              // an onset that carries a time (3天前)
  bool named = false;              // a duration named by a word (昨天), not counted
  std::size_t token = 0;           // which note (between separators) it came from
  std::size_t begin = 0, end = 0;  // code-point offsets in the scanned text
};

std::vector<Piece> scan_notes(std::u32string_view notes);

// True when the text states how long (3天, 2週, 半年, 昨天...).
bool mentions_duration(std::u32string_view text);

}  // namespace corvane::domain
