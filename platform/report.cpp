/*
 * Parses a report template from XML into pages of text, picture and line objects, and keeps the
 * loaded pages, the prepared copies and the last error. LoadFromFile reads the file and passes its
 * bytes and folder to LoadFromXml. LoadFromXml walks the report, page and object elements and
 * reads each element's attributes through TAttributes, so the first bad value stops the parse and
 * reports its line. The loaded pages can then be changed by object name. PrepareReport copies the
 * visible objects, through the before-print callback, into the prepared pages that rendering uses.
 */
#include "platform/report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

constexpr double kMmPerInch = 25.4;
// Pages larger than this are a damaged template, not a report.
constexpr double kMaxPageMm = 5000;

// Reads the attributes of one element, collecting the first error.
class TAttributes {
public:
    // The error string is shared with the caller by reference. The line number is taken now, while
    // the reader is on this element's start tag, so later failures still name this element.
    TAttributes(const QXmlStreamReader& xml, QString& error)
        : FAttributes(xml.attributes()), FLine(xml.lineNumber()), FError(error)
    {
    }

    QString Text(const char* name, const QString& fallback = QString()) const
    {
        return FAttributes.hasAttribute(QLatin1String(name)) ? FAttributes.value(QLatin1String(name)).toString()
                                                             : fallback;
    }

    // An absent attribute gives the fallback silently. A present one that is not a finite number
    // from lo to hi records an error and also gives the fallback. By default a coordinate may lie
    // from -5000 to 5000 mm.
    double Number(const char* name, double fallback, double lo = -kMaxPageMm, double hi = kMaxPageMm) const
    {
        if (!FAttributes.hasAttribute(QLatin1String(name)))
            return fallback;
        bool ok = false;
        const double v = FAttributes.value(QLatin1String(name)).toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < lo || v > hi) {
            Fail(QStringLiteral("\"%1\" is not a number from %2 to %3").arg(QLatin1String(name)).arg(lo).arg(hi));
            return fallback;
        }
        return v;
    }

    bool Flag(const char* name, bool fallback) const
    {
        // An empty attribute counts as absent, so bold="" keeps the fallback. Only the four exact
        // spellings are accepted, so "True" or "yes" fails.
        const QString v = Text(name);
        if (v.isEmpty())
            return fallback;
        if (v == QLatin1String("true") || v == QLatin1String("1"))
            return true;
        if (v == QLatin1String("false") || v == QLatin1String("0"))
            return false;
        Fail(QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(name)));
        return fallback;
    }

    void Fail(const QString& what) const
    {
        if (FError.isEmpty())
            FError = QStringLiteral("line %1: %2").arg(FLine).arg(what);
    }

private:
    QXmlStreamAttributes FAttributes;
    qint64 FLine;
    // Bound to the caller's string, which must outlive this object.
    QString& FError;
};

// One of the named values of an attribute (the first is the default).
Qt::Alignment ReadChoice(const TAttributes& a, const char* name,
                         std::initializer_list<std::pair<const char*, Qt::AlignmentFlag>> choices)
{
    // An absent attribute reads as the first choice's text, so it matches at once; e.g. no
    // "valign" gives AlignTop.
    const QString v = a.Text(name, QLatin1String(choices.begin()->first));
    QStringList names;
    for (const auto& [text, flag] : choices) {
        if (v == QLatin1String(text))
            return flag;
        names << QLatin1String(text);
    }
    // The message lists the allowed words, e.g. "align" must be left, center, right. The first
    // flag is still returned.
    a.Fail(QStringLiteral("\"%1\" must be %2").arg(QLatin1String(name), names.join(QStringLiteral(", "))));
    return choices.begin()->second;
}

Qt::Alignment ReadAlignment(const TAttributes& a)
{
    // Horizontal and vertical flags are independent, so they are combined with OR: align="right"
    // valign="center" gives AlignRight | AlignVCenter.
    return ReadChoice(a, "align", {{"left", Qt::AlignLeft}, {"center", Qt::AlignHCenter}, {"right", Qt::AlignRight}}) |
           ReadChoice(a, "valign", {{"top", Qt::AlignTop}, {"center", Qt::AlignVCenter}, {"bottom", Qt::AlignBottom}});
}

QRectF ReadBounds(const TAttributes& a)
{
    const double x = a.Number("x", 0), y = a.Number("y", 0);
    // Width and height have a lower bound of 0, so negative sizes are refused, while x and y may
    // be negative.
    const double w = a.Number("width", 0, 0), h = a.Number("height", 0, 0);
    return QRectF(x, y, w, h);
}

// The file `name` stands for in `folder`, with every symbolic link
// resolved, when it is a file directly in that folder (itself resolved);
// empty otherwise.
QString InsideFolder(const QString& folder, const QString& name)
{
    // A name with a separator is refused before any file is touched, so only entries directly in
    // the folder can pass.
    if (folder.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QString();
    // canonicalFilePath resolves links, "." and "..", and is empty for a path that does not exist.
    // For example, ".." becomes the parent folder, which then fails the isFile test.
    const QString real = QFileInfo(QDir(folder).filePath(name)).canonicalFilePath();
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    // A link in the folder that points elsewhere resolves to a file in another folder and is
    // refused.
    if (real.isEmpty() || realFolder.isEmpty() || !QFileInfo(real).isFile() ||
        QFileInfo(real).absolutePath() != realFolder)
        return QString();
    return real;
}

} // namespace

QSize TReportObject::PixelSize() const
{
    // Millimetres to pixels at 96 dpi, rounded half up; fabs lets a negative extent count by its
    // length. Example: 40 mm gives 40 / 25.4 * 96 = 151.18, so 151 pixels.
    const auto px = [](double mm) { return static_cast<int>(std::floor(std::fabs(mm) / kMmPerInch * 96 + 0.5)); };
    return QSize(px(Bounds.width()), px(Bounds.height()));
}

double TReportObject::BitmapScale(double wanted) const
{
    const QSize size = PixelSize();
    const double pixels = static_cast<double>(size.width()) * size.height();
    // The negated comparison also rejects a NaN wanted.
    if (pixels <= 0 || !(wanted > 0))
        return 0;
    // The factor at which the pixel count reaches the bound exactly, before each side is rounded
    // up.
    const double most = std::sqrt(static_cast<double>(MaxBitmapPixels) / pixels);
    // Rounding each side up must not pass the bound either.
    const auto fits = [&](double k) {
        return std::ceil(size.width() * k) * std::ceil(size.height() * k) <= static_cast<double>(MaxBitmapPixels);
    };
    double k = std::min(wanted, most);
    // Shrinks the factor by 0.1 % per step until the rounded-up sides fit. Example: a 40 x 30 mm
    // picture is 151 x 113 pixels; wanted 4 gives 604 x 452 = 273,008 pixels, far inside the
    // bound, so 4 is returned unchanged.
    while (k > 0 && !fits(k))
        k *= 0.999;
    return k;
}

bool TReport::LoadFromFile(const QString& fileName)
{
    // Cleared before the file is checked, so every failure leaves an empty template.
    FPages.clear();
    FPrepared.clear();
    FFileName = fileName;
    QFile file(fileName);
    if (!file.exists()) {
        FLastError = QStringLiteral("%1 does not exist").arg(fileName);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        FLastError = QStringLiteral("%1 cannot be read: %2").arg(fileName, file.errorString());
        return false;
    }
    // Pictures named in the template are looked up in the template file's own folder.
    const bool ok = LoadFromXml(file.readAll(), QFileInfo(fileName).absolutePath());
    if (!ok)
        FLastError = fileName + QStringLiteral(": ") + FLastError;
    FFileName = fileName;
    return ok;
}

bool TReport::LoadFromXml(const QByteArray& data, const QString& baseFolder)
{
    FPages.clear();
    FPrepared.clear();
    FLastError.clear();
    QString error;
    // Pages and author are built in locals and moved into the members only after the whole
    // document has parsed, so a failed load never leaves part of a template.
    std::vector<TReportPage> pages;
    QString author = QStringLiteral("QVX");
    QXmlStreamReader xml(data);
    bool inReport = false;
    // readNextStartElement skips text and returns false at the end tag of the enclosing element.
    // This loop therefore sees the root and then each page.
    while (error.isEmpty() && xml.readNextStartElement()) {
        const TAttributes a(xml, error);
        const auto name = xml.name();
        // The first start element must be the report root; any other document is refused at once.
        if (!inReport) {
            if (name != QLatin1String("report")) {
                a.Fail(QStringLiteral("not a report layout"));
                break;
            }
            inReport = true;
            author = a.Text("author", author);
            continue;
        }
        if (name != QLatin1String("page")) {
            a.Fail(QStringLiteral("<%1> outside a page").arg(name.toString()));
            break;
        }
        TReportPage page;
        // Defaults to 210 x 297 mm; each side must lie from 1 to 5000 mm.
        page.Size = QSizeF(a.Number("width", 210, 1, kMaxPageMm), a.Number("height", 297, 1, kMaxPageMm));
        // Reads the children of this page until its end tag; each child becomes one object.
        while (error.isEmpty() && xml.readNextStartElement()) {
            const TAttributes o(xml, error);
            TReportObject object;
            object.Name = o.Text("name");
            const auto kind = xml.name();
            if (kind == QLatin1String("text")) {
                object.Kind = TReportObject::TKind::Text;
                object.Bounds = ReadBounds(o);
                object.FontFamily = o.Text("font", object.FontFamily);
                // Font size from 1 to 200 points; the default comes from TReportObject.
                object.FontSize = o.Number("size", object.FontSize, 1, 200);
                object.Bold = o.Flag("bold", false);
                object.Italic = o.Flag("italic", false);
                object.Alignment = ReadAlignment(o);
                object.WordWrap = o.Flag("wrap", false);
                object.Frame = o.Flag("frame", false);
                const QString color = o.Text("color");
                if (!color.isEmpty()) {
                    // An invalid colour records an error, but the rest of this element is still
                    // read before the loop test stops the parse.
                    object.Color = QColor::fromString(color);
                    if (!object.Color.isValid())
                        o.Fail(QStringLiteral("\"color\" is not a colour"));
                }
                // Takes the element's text and moves past its end tag; child elements inside it
                // are skipped, not read as objects.
                object.Text = xml.readElementText(QXmlStreamReader::SkipChildElements);
            } else if (kind == QLatin1String("picture")) {
                object.Kind = TReportObject::TKind::Picture;
                object.Bounds = ReadBounds(o);
                object.Frame = o.Flag("frame", false);
                const QString file = o.Text("file");
                // A picture of the template lies in the template's folder;
                // a name that leads elsewhere is refused, also through a
                // symbolic link in that folder: the check is made on the
                // file the name finally stands for.
                if (!file.isEmpty()) {
                    // A name that leaves the folder and an image that fails to load give the same
                    // message.
                    const QString path = InsideFolder(baseFolder, file);
                    if (path.isEmpty() || !object.Image.load(path))
                        o.Fail(QStringLiteral("picture \"%1\" cannot be read").arg(file));
                }
                // Moves past the end tag, so the next readNextStartElement reads a sibling and not
                // a child of this element.
                xml.skipCurrentElement();
            } else if (kind == QLatin1String("line")) {
                object.Kind = TReportObject::TKind::Line;
                const double x1 = o.Number("x1", 0), y1 = o.Number("y1", 0);
                const double x2 = o.Number("x2", 0), y2 = o.Number("y2", 0);
                // Built from the two points without normalising, so a line drawn right to left
                // keeps a negative width, and topLeft and bottomRight stay its two ends.
                object.Bounds = QRectF(QPointF(x1, y1), QPointF(x2, y2));
                // Here "width" is the pen width, from 0 to 20 mm, not a box width.
                object.LineWidth = o.Number("width", object.LineWidth, 0, 20);
                xml.skipCurrentElement();
            } else {
                // The break leaves only the inner loop. The page is still pushed, but the recorded
                // error ends the outer loop and the load fails.
                o.Fail(QStringLiteral("unknown object <%1>").arg(kind.toString()));
                break;
            }
            page.Objects.push_back(std::move(object));
        }
        pages.push_back(std::move(page));
    }
    // Malformed XML makes readNextStartElement return false. Its message is used only when no
    // attribute error came first.
    if (error.isEmpty() && xml.hasError())
        error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    // Covers a document without any start element.
    if (error.isEmpty() && !inReport)
        error = QStringLiteral("not a report layout");
    if (error.isEmpty() && pages.empty())
        error = QStringLiteral("the layout has no page");
    if (!error.isEmpty()) {
        FLastError = error;
        return false;
    }
    FPages = std::move(pages);
    Author = author;
    return true;
}

TReportObject* TReport::FindObject(const QString& name)
{
    // An empty name gives null at once, so unnamed objects such as lines never match.
    if (name.isEmpty())
        return nullptr;
    for (TReportPage& page : FPages)
        for (TReportObject& object : page.Objects)
            if (object.Name == name)
                return &object;
    // The pointer refers into FPages and is valid only until the template is loaded again.
    return nullptr;
}

bool TReport::SetMemoText(const QString& name, const QString& text)
{
    TReportObject* object = FindObject(name);
    if (!object || !object->IsText())
        return false;
    object->Text = text;
    return true;
}

bool TReport::SetObjectVisible(const QString& name, bool visible)
{
    // Unlike FindObject, this changes every object of that name. An empty name is not refused, so
    // it matches all unnamed objects.
    bool found = false;
    for (TReportPage& page : FPages)
        for (TReportObject& object : page.Objects)
            if (object.Name == name) {
                object.Visible = visible;
                found = true;
            }
    return found;
}

bool TReport::PrepareReport()
{
    // Works on a copy, so the callback's changes never reach the template, and a second prepare
    // starts again from the template.
    FPrepared = FPages;
    for (TReportPage& page : FPrepared)
        std::erase_if(page.Objects, [](const TReportObject& o) { return !o.Visible; });
    if (OnBeforePrint)
        for (TReportPage& page : FPrepared)
            for (TReportObject& object : page.Objects)
                OnBeforePrint(object);
    // True whenever the template has a page, even one without objects.
    return !FPrepared.empty();
}
