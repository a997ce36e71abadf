#pragma once
/// \brief How the values of a worksheet read as text: numbers, date serials, number formats,
/// cell references and the escapes of OOXML strings. Pure functions.
#include <QString>
#include <QStringView>

/// The shortest decimal that reads back as exactly this double: plain digits from 1e-6 to below 1e21,
/// an exponent outside ("1e+21", "1.5e-7"); -0 is "0".
QString ShortestNumberText(double value);

/// A date serial as "yyyy-MM-dd hh:mm:ss", rounded to the second; in the 1900 system the serials
/// before 1 March 1900 make up for the leap day 29 Feb 1900 that it counts but never was.
/// Empty for a serial before the epoch or past 9999-12-31.
QString ExcelDateText(double serial, bool date1904);

/// A cell typed as date ("d"): ISO 8601 as "yyyy-MM-dd hh:mm:ss"; empty when it is not one.
QString IsoDateText(QStringView text);

/// Whether a number format shows a date or a time: formatCode when the file defines one for the
/// id, else the built-in formats (14–22, 27–36, 45–47, 50–58).
bool IsDateFormat(int numFmtId, QStringView formatCode);

/// The column of a cell reference ("B12" → 2, "XFD1" → 16384); 0 when it is not a reference.
int ColumnOfReference(QStringView reference);

/// Resolves the "_xHHHH_" escapes of OOXML strings (Excel writes a CR as "_x000D_", a literal
/// "_x" escaped as "_x005F_x"). Escapes of control characters other than tab, LF and CR stay as written.
QString DecodeOoxmlEscapes(const QString &text);
