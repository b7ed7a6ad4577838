#pragma once
// The result list as it is put out: on paper, as a one-page picture and as
// a ";"-separated file. All three carry a constraints block (target mass
// and mass definition, charge, electron parity, element-ratio setting and
// the two constraint rows) and the numbered result rows, every cell as the
// lists show it and the rows in the list's current order.
//
// Paper and picture share one layout in line units (L, the line height) and
// character units (cw), both measured on the output device, and one painter
// (TResultSheetPainter). The printout runs over as many pages as the rows
// need and draws each row straight from the list, so its memory does not
// grow with the number of rows; the picture holds the first 50 rows.
//
//   line  4  Constraints                      (bold, underlined)
//   line  5  Elemental Results for (monoisotopic) Mass: 180.06340
//   line  6  Charge State of Measured Mass: +1
//   line  7  Parity of Electrons: even and odd
//   line  8  Element Ratio Constraints: not used
//   line 10            m/z   Dev mmu   ...       (constraint captions)
//   line 11, 12  Minimum Values: / Maximum Values: and their cells
//   line 14  Results                          (bold, underlined)
//   line 15  No. Formula   m/z   Dev mmu   ...
//   rule at 16 L + 2, rows from line 17 on

#include <QFont>
#include <QSize>
#include <QString>

class QImage;
class QPainter;
class QPaintDevice;
class QPrinter;
class TResultListModel;
class TfrmElementalResults;

struct TResultSheet {
    // "Elemental Results for (monoisotopic) Mass: " + the target mass, on
    // paper and picture; the file keeps label and mass in fields of their
    // own, as it keeps those of the other constraint lines.
    QString MassLine;
    QString MassLabel; // "Elemental Results for (monoisotopic) Mass:"
    QString MassText;  // the target mass as the list shows masses
    QString ChargeText; // "+2", "-1", "0"
    QString ParityText; // "even", "odd", "even and odd"
    QString RatioText;  // "Common (99.7%)", "Extended (99.99%)", "not used"
    // The footer's text and the picture's title: FooterCaption + version.
    QString VersionLine;
    // Whole part of |target mass| + "." + one 0 per mass decimal: its width
    // sets the offset e of the number columns.
    QString SampleMass;
    const TResultListModel* Constraints = nullptr;
    const TResultListModel* Results = nullptr;

    int RowCount() const;
    int ColumnCount() const;
};

// The sheet of the results window as it stands: its lists and fields, the
// parameters window's switches and the about box's version.
TResultSheet ResultSheetOf(const TfrmElementalResults& window);

// x of column k (0 formula, 1 m/z, 2 and 3 deviations, 4 on one every 3 cw).
int SheetColumnX(int k, int cw, int e);

// The layout on one device. Fonts are set in device pixels: a size-8 font
// is 8 × dpi / 72 pixels high, so that the layout scales with the device.
struct TSheetMetrics {
    int L = 0;
    int Cw = 0;
    int E = 0;
    int RightEdge = 0;
    // Moves the columns from m/z on to the right, clear of formulas too
    // long for the space before them.
    int Shift = 0;
    QFont Font;    // size 8
    QFont Heading; // size 8, bold and underlined
    QFont Title;   // size 14
    int ColumnX(int k) const { return SheetColumnX(k, Cw, E) + (k >= 1 ? Shift : 0); }
};
TSheetMetrics SheetMetrics(const TResultSheet& sheet, const QPaintDevice* device, int dpiX, int dpiY, int rightEdge);

// Draws the parts of the sheet; positions as in the table above.
class TResultSheetPainter {
public:
    TResultSheetPainter(QPainter& painter, const TResultSheet& sheet, const TSheetMetrics& metrics);
    void Title(const QString& text);
    // Lines 4 to 15 and the rule below them.
    void Head();
    // "No." and the result captions at `line`, the rule at y.
    void Captions(int line);
    void Rule(int y);
    // Result row `row` (from 0) at `line`, numbered row + 1.
    void Row(int row, int line);
    // The page footer: the version line and "Page n" between
    // pageHeight - 2 L and pageHeight - L, a rule above them.
    void Footer(int pageWidth, int pageHeight, int page);
    // The right end of everything drawn by Head and by Row for the first
    // `rows` rows.
    int RightmostExtent(int rows) const;
    // How far the formulas (and the constraint labels) of the first `rows`
    // rows run into the m/z column, keeping half a character between them;
    // 0 or less when they do not.
    int FormulaOverlap(int rows) const;

private:
    void Text(int x, int line, const QString& text, Qt::Alignment align);
    Qt::Alignment ColumnAlignment(int k) const;
    QPainter& p_;
    const TResultSheet& s_;
    const TSheetMetrics& m_;
};

// Where the printout puts its rows: lines 17 to P on the first page and 6
// to P on the others, P the lines per page.
class TPageCounter {
public:
    explicit TPageCounter(int linesPerPage)
        : P(linesPerPage)
    {
    }
    // Moves on to the next row; true when that row begins a new page.
    bool NextRow()
    {
        // ">=": a page too short for its header still never takes a row
        // below its last line.
        if (line_ >= P) {
            line_ = 6;
            return true;
        }
        ++line_;
        return false;
    }
    int Line() const { return line_; }

private:
    int P;
    int line_ = 16; // the rule under the header
};

// Prints the sheet as the document "Elemental Results by QVX". False, with
// a message in `error`, when the page cannot hold the header and a row or
// the printer cannot be started.
bool PrintResultSheet(QPrinter& printer, const TResultSheet& sheet, QString* error);

// The one-page picture (our metafile): 1165 pixels wide, or wider when a
// column needs it, and as high as the lines it draws: the head (lines 0 to
// 16) and the first 50 rows, at the line height L it is drawn with.
inline constexpr int kPictureRows = 50;
QSize ResultPictureSize(const TResultSheet& sheet);
void DrawResultPicture(QPainter& painter, const TResultSheet& sheet, const QSize& size);
QByteArray ResultPictureSvg(const TResultSheet& sheet);
QImage ResultPictureImage(const TResultSheet& sheet);

// The sheet as ";"-separated lines, each ended by CR LF, in the system's
// 8-bit encoding.
QByteArray ResultCsv(const TResultSheet& sheet);
