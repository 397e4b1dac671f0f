#pragma once
// One scanner per kind of finding, each in the file named for what it finds. The driver
// (domain/notes_scanner.cpp) tries them in order at every position of a note, then runs the
// passes over the pieces.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "domain/scan/scan_state.h"

namespace corvane::domain::scan {

// labels.cpp
// c/o, hx:, Rx: a label typed before a part of the notes, as a word of its own; its end, else 0.
std::size_t note_label_end(const ScanState& s, std::size_t pos);
// T: 淡紅/薄白, P: 弦細: the tongue and pulse labels before findings written in Chinese without
// 舌, 苔 or 脈 (English findings after them are read elsewhere).
std::optional<PieceKind> chinese_finding_label(const ScanState& s, std::size_t pos);
// 辨證：, Dx, and prose that names a section by a word before it (證屬濕熱痺阻, 治以清熱利濕).
Match label_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
// A word of prose that named the section (治以) right before pos; it stays with what it names.
bool prose_label_before(const ScanState& s, std::size_t pos, std::size_t token);

// readings.cpp
// A reading's name with its value: attached (CD12, 月經第12天), after a space or a colon
// (HbA1c 7.8, BP: 150/95), a phase (BBT 高溫期), or movements in degrees (ROM 外展90° 前屈120°).
// A name with no value is no reading (血壓高). Its end, else 0.
std::size_t reading_end(const ScanState& s, std::size_t pos);

// tongue_pulse.cpp
// A tongue body phrase: body terms with the qualifiers between them (邊尖紅, 淡胖有齒痕);
// a qualifier counts only before a body term, so 舌尖 alone is no finding.
std::size_t body_run(const ScanState& s, std::size_t pos, std::size_t e);
// After T: or P:, the findings they label, written without 舌, 苔 or 脈.
Match finding_in_mode(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
Match tongue_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
Match pulse_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);

// quantities.cpp
// 共10g/日, 每日共9g: the total a day of all the items, kept as typed.
Match daily_total_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
// A number with what it counts: a dose (6g, 1.5錢), a duration (3天) or an onset (3天前).
Match number_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);

// acupuncture.cpp
// After 耳穴, a run of ear points (神門 心 交感); elsewhere 心 or 肝 is an everyday word.
Match ear_point_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
// 針, 電針, 留針20分.
Match acupuncture_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
// An acupoint with the side written before or after it (左委中, R風池, 條口(lt)).
Match acupoint_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
// A side written apart from its point (後谿 rt, lt 腎俞, 委中 雙側) goes with that point, and a
// needling time written apart (電針 15分) goes with the needling.
void attach_to_points(ScanState& s);

// prescriptions.cpp
// A formula name is read whole before any shorter word inside it (柴胡疏肝散, not 柴胡 + 疏肝).
Match formula_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
Match herb_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
// 續前方, 原方.
Match carry_forward_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
// tid, 飯後服, 一日三次.
Match frequency_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
Match counted_frequency_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
// An herb's name next to a word of application (王不留行籽貼壓, 外敷 大黃) is what a procedure
// applies: one material, not a herb of the prescription.
void mark_materials(ScanState& s);
// A Western drug dosed in mg (amlodipine 5mg qd) is one the patient already takes: the name
// before the dose and the frequencies after it make one note of the history.
void mark_own_medicines(ScanState& s);

// treatments.cpp
// A treatment region only next to a technique (理筋 右膝, 右膝理筋, 推拿 腰部 背部):
// elsewhere 腰 or 右膝 is part of a complaint.
Match region_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
Match aux_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
Match technique_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);

// diagnosis.cpp
// A Western disease name.
Match disease_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
Match pattern_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
Match principle_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
// A principle built from its parts (疏肝 + 理氣).
Match built_principle_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
// A built pattern only opens a note (風寒頭痛, 辨證：腎虛): inside a phrase the same
// characters are usually a symptom (手足心熱).
Match built_pattern_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
// A disease name fused to a pattern (風寒頭痛, 腎虛腰痠痛) goes with it, whole.
bool fused_disease(const ScanState& s, std::size_t a, std::size_t b);
// 補腎 beside 散寒除濕: one verb–object pair among principles is a principle too.
void mark_method_pairs(ScanState& s);

// whole_notes.cpp
// M54.5, S33.5XXA, C50.911: a letter, two digits, then optionally a dot and up to four digits or
// letters.
bool is_icd_code(std::u32string_view t);
// Notes that go to a section whole: an ICD code, a history or allergy note, advice.
std::optional<std::pair<PieceKind, std::u32string>> whole_note_kind(const ScanState& s, std::size_t b, std::size_t e);
// An advice, no-drug or needling phrase of more than one word (heat pack, no meds, ear seeds), read
// across the space inside it.
std::size_t spaced_phrase_length(const ScanState& s, std::size_t pos);
// 住院復健後: advice only opens a note (or follows its label), never inside other words.
Match advice_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);

// connectives.cpp
// 另加 砂仁, 約 一週後回診, 並 發燒: a connecting word opens what follows it in its clause; between
// two items of a list (風池 及 合谷, 理筋及推拿) the list's own separator stands for it.
bool connective_at(const ScanState& s, std::size_t a, std::size_t b);
bool is_connective(const ScanState& s, const Piece& p);
void join_connectives(ScanState& s);

// joining.cpp
// Unrecognised text, joined to the finding before it when it only ends that finding (舌淡紅潤).
void push_text(ScanState& s, std::size_t a, std::size_t b, std::size_t token);
// A finding, with the prose label or the qualifier right before it (有瘀點, 加左手三里).
void push_piece(ScanState& s, const Match& m, std::size_t pos, std::size_t token);

// onsets.cpp
// Unrecognised text: split after 後 and after a cause of onset, then name what each part is.
void classify_text(ScanState& s);

}  // namespace corvane::domain::scan
