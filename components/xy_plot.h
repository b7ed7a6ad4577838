#pragma once
// TXYPlot: the program's x/y plot control. It draws data sets (lines,
// square markers, sticks) with grid, tick marks, axes, labels, titles and
// peak labels, lets the user pan, stretch, zoom and measure with the mouse,
// and exports its picture as SVG or bitmap to files and the clipboard.
//
// The picture lives in an off-screen image (PaintBitmap). Every drawing goes
// through one set of routines that take a render context (strip layout,
// bounds, background colour), so the screen, files and clipboard share the
// same drawing and an export never touches the widget's own size or colour.
// The zoom rectangle, the measuring line and the coordinate box are overlays
// painted from state in paintEvent.

#include "components/xy_plot_format.h"
#include "plot_math/xy_plot_math.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QPainter;

// Colours are Qt colours; the constants carry the platform's names.
using TColor = QColor;
inline const TColor clBlack{0, 0, 0};
inline const TColor clMaroon{128, 0, 0};
inline const TColor clGreen{0, 128, 0};
inline const TColor clNavy{0, 0, 128};
inline const TColor clGray{128, 128, 128};
inline const TColor clSilver{192, 192, 192};
inline const TColor clRed{255, 0, 0};
inline const TColor clLime{0, 255, 0};
inline const TColor clBlue{0, 0, 255};
inline const TColor clFuchsia{255, 0, 255};
inline const TColor clAqua{0, 255, 255};
inline const TColor clYellow{255, 255, 0};
inline const TColor clWhite{255, 255, 255};

enum class TAxisStyle : std::int32_t { Box, Centered, CenteredBox, LB, None };
enum class TAxisFormat : std::int32_t { Linear, Log };

// A font with the colour its text is drawn in.
class TPlotFont : public QFont {
public:
    TPlotFont() = default;
    explicit TPlotFont(const QFont& f, TColor color = clBlack) : QFont(f), Color(color) {}
    TColor Color = clBlack;
};

// One data set of the plot.
struct TPlotListMember {
    std::vector<double> FX;
    std::vector<double> FY;
    TColor FColor;
    // 0 line, 1 filled squares, 2 hollow squares, 3 line with filled squares,
    // 4 line with hollow squares, 5 sticks from y = 0; other values draw nothing.
    std::int32_t FStyle = 0;
    std::int32_t FCount = 0;
    std::int32_t FKey = 0;
    double FMaxY = 1.0;                    // largest y from 0 on; 1.0 when that is 0
    std::vector<TPlotPoint> FLabels;       // peak labels: x is printed, (x, y) is the spot
    bool FVisible = true;
    std::vector<TPlotPoint> FDrawnPoints;  // the points of the last drawing, after thinning
    bool FSortedX = true;                  // x ascending: the visible range is found by bisection

    // Copies x, y and the largest y from the points, or from records that
    // begin with a point (sticks with their relative abundance, say).
    template <class Record>
        requires std::derived_from<Record, TPlotPoint>
    void SetPoints(std::span<const Record> points)
    {
        const size_t n = points.size();
        FX.resize(n);
        FY.resize(n);
        FMaxY = 0;
        FSortedX = true;
        for (size_t i = 0; i < n; ++i) {
            FX[i] = points[i].x;
            FY[i] = points[i].y;
            if (FY[i] > FMaxY)
                FMaxY = FY[i];
            if (std::isnan(FX[i]) || (i > 0 && FX[i] < FX[i - 1]))
                FSortedX = false;
        }
        if (FMaxY == 0)
            FMaxY = 1.0;
        FCount = static_cast<std::int32_t>(n);
    }
    void SetLabels(std::span<const TPlotPoint> labels) { FLabels.assign(labels.begin(), labels.end()); }
};

// The data sets, newest first.
class TPlotList {
public:
    void Clear() { FMembers.clear(); }
    TPlotListMember* FindKey(int key);
    // Head of the list (the newest member), or null.
    TPlotListMember* Head() { return FMembers.empty() ? nullptr : FMembers.front().get(); }
    const TPlotListMember* Head() const { return FMembers.empty() ? nullptr : FMembers.front().get(); }
    int Count() const { return static_cast<int>(FMembers.size()); }
    // Members from the newest to the oldest.
    TPlotListMember& operator[](int i) { return *FMembers[static_cast<size_t>(i)]; }
    const TPlotListMember& operator[](int i) const { return *FMembers[static_cast<size_t>(i)]; }

    // Replaces the points and labels of the member with this key (keeping
    // its colour, style and place) or adds a new head; true when it existed.
    template <class Record>
        requires std::derived_from<Record, TPlotPoint>
    bool AddOrReplace(std::span<const Record> points, std::span<const TPlotPoint> labels, int key, TColor color,
                      int style)
    {
        if (TPlotListMember* m = FindKey(key)) {
            // A replaced set keeps its colour, style and place in the drawing order.
            m->SetPoints(points);
            m->SetLabels(labels);
            return true;
        }
        auto m = std::make_unique<TPlotListMember>();
        m->SetPoints(points);
        m->FKey = key;
        m->FColor = color;
        m->FStyle = style;
        m->SetLabels(labels);
        FMembers.insert(FMembers.begin(), std::move(m));
        return false;
    }

private:
    std::vector<std::unique_ptr<TPlotListMember>> FMembers;
};

// Place of one off-screen strip in the control.
struct TPaintPage {
    xyplot::TIntRect FDestRect;  // in control pixels
    xyplot::TIntRect FPageRect;  // (0, 0, width, height)
    void SetPageBounds(int left, int top, int right, int bottom);
    int Width() const { return FPageRect.right; }
    int Height() const { return FPageRect.bottom; }
};

// The seven strips of the plot.
struct TPlotStrips {
    TPaintPage plot, xLabel, xTitle, yLabel, yTitle, plotTitle, coord;
};

struct TPlotLayoutRequest {
    int width = 0;
    int height = 0;
    bool showXLabel = true, showXTitle = true, showYLabel = true, showYTitle = true, showPlotTitle = true;
    bool showCoordinates = true;
    QFont axisLabelFont, axisTitleFont, plotTitleFont, mouseCoordFont;
    QString xTitle, yTitle, plotTitle;
    double xMin = 0;
    TStringFloatFormat xLabelFormat = sffGeneral, yLabelFormat = sffGeneral;
    int xLabelPrecision = 4, yLabelPrecision = 4, xLabelDigits = 4, yLabelDigits = 4;
    TPlotStrips previous;  // kept where the size leaves no room for a plot area
};

struct TPlotLayoutResult {
    TPlotStrips strips;
    bool showXLabel = true, showXTitle = true, showYLabel = true, showYTitle = true, showPlotTitle = true;
};

// Places the strips for a control of the requested size. Switches off the
// plot title and x strips when the height leaves no room, and the y strips
// when the width does, then lays out again.
TPlotLayoutResult ComputePlotLayout(const TPlotLayoutRequest& request);
// Text metrics as every drawing of the plot measures them (96 dpi).
QFontMetrics PlotFontMetrics(const QFont& font);

class TXYPlot : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TXYPlot* sender)>;
    enum TShift : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
    using TShiftState = unsigned;
    enum class TMouseButton { mbLeft, mbRight, mbMiddle };

    explicit TXYPlot(QWidget* owner = nullptr);
    ~TXYPlot() override;

    // --- data sets -------------------------------------------------------
    // Copies the points (and labels) into the data set with this key, or
    // adds a new one; auto-scales and, with AutoRedraw, redraws. True when
    // the key existed (its colour and style then stay); false when a set was
    // added or nothing was done (no points).
    bool AddPlot(std::span<const TPlotPoint> points, std::span<const TPlotPoint> labels, int key, TColor color,
                 int style);
    bool AddPlot(std::span<const TPlotPoint* const> points, std::span<const TPlotPoint* const> labels, int key,
                 TColor color, int style);
    // Records that begin with a TPlotPoint (a stick with its relative
    // abundance, say): only x and y are read, in place.
    template <class Record>
        requires(std::derived_from<Record, TPlotPoint> && !std::same_as<Record, TPlotPoint>)
    bool AddPlot(const std::vector<Record>& points, std::span<const TPlotPoint> labels, int key, TColor color,
                 int style)
    {
        if (!CanAdd(points.size(), labels.size()))
            return false;
        return Added(FPlotList.AddOrReplace(std::span<const Record>(points), labels, key, color, style));
    }
    // Removes every data set; neither rescales nor redraws at once.
    void ClearPlots();
    const TPlotList& PlotList() const { return FPlotList; }
    TPlotList& PlotList() { return FPlotList; }

    virtual void Change();
    TNotifyEvent OnChange;

    // --- scales and bounds -----------------------------------------------
    double XMin() const { return FXMin; }
    double XMax() const { return FXMax; }
    double YMin() const { return FYMin; }
    double YMax() const { return FYMax; }
    virtual void SetXMin(double v);
    virtual void SetXMax(double v);
    virtual void SetYMin(double v);
    virtual void SetYMax(double v);
    bool XAutoScale() const { return FXAutoScale; }
    bool YAutoScale() const { return FYAutoScale; }
    virtual void SetXAutoScale(bool v);
    virtual void SetYAutoScale(bool v);
    int XScaleOffset() const { return FXScaleOffset; }
    int YScaleOffset() const { return FYScaleOffset; }
    virtual void SetXScaleOffset(int v);
    virtual void SetYScaleOffset(int v);
    TAxisFormat XAxisFormat() const { return FXAxisFormat; }
    TAxisFormat YAxisFormat() const { return FYAxisFormat; }
    virtual void SetXAxisFormat(TAxisFormat v);
    virtual void SetYAxisFormat(TAxisFormat v);
    bool RelYScale() const { return FRelYScale; }
    virtual void SetRelYScale(bool v);
    double RelYRef() const { return FRelYRef; }

    // --- axes, grid and tick marks ---------------------------------------
    TAxisStyle AxisStyle() const { return FAxisStyle; }
    virtual void SetAxisStyle(TAxisStyle v);
    TColor AxisColor() const { return FAxisColor; }
    virtual void SetAxisColor(TColor v);
    TColor GridColor() const { return FGridColor; }
    virtual void SetGridColor(TColor v);
    bool ShowHorzGrid() const { return FShowHorzGrid; }
    bool ShowVertGrid() const { return FShowVertGrid; }
    virtual void SetShowHorzGrid(bool v);
    virtual void SetShowVertGrid(bool v);
    int NumHorzGrid() const { return FNumHorzGrid; }
    int NumVertGrid() const { return FNumVertGrid; }
    virtual void SetNumHorzGrid(int v);
    virtual void SetNumVertGrid(int v);
    bool ShowHorzTicks() const { return FShowHorzTicks; }
    bool ShowVertTicks() const { return FShowVertTicks; }
    virtual void SetShowHorzTicks(bool v);
    virtual void SetShowVertTicks(bool v);
    int HorzTickLength() const { return FHorzTickLength; }
    int VertTickLength() const { return FVertTickLength; }
    virtual void SetHorzTickLength(int v);
    virtual void SetVertTickLength(int v);

    // --- axis labels -----------------------------------------------------
    bool ShowXLabel() const { return FShowXLabel; }
    bool ShowYLabel() const { return FShowYLabel; }
    virtual void SetShowXLabel(bool v);
    virtual void SetShowYLabel(bool v);
    TStringFloatFormat XLabelFormat() const { return FXLabelFormat; }
    TStringFloatFormat YLabelFormat() const { return FYLabelFormat; }
    virtual void SetXLabelFormat(TStringFloatFormat v);
    virtual void SetYLabelFormat(TStringFloatFormat v);
    int XLabelPrecision() const { return FXLabelPrecision; }
    int YLabelPrecision() const { return FYLabelPrecision; }
    virtual void SetXLabelPrecision(int v);
    virtual void SetYLabelPrecision(int v);
    int XLabelDigits() const { return FXLabelDigits; }
    int YLabelDigits() const { return FYLabelDigits; }
    virtual void SetXLabelDigits(int v);
    virtual void SetYLabelDigits(int v);

    // --- titles ----------------------------------------------------------
    bool ShowXTitle() const { return FShowXTitle; }
    bool ShowYTitle() const { return FShowYTitle; }
    bool ShowPlotTitle() const { return FShowPlotTitle; }
    virtual void SetShowXTitle(bool v);
    virtual void SetShowYTitle(bool v);
    virtual void SetShowPlotTitle(bool v);
    const QString& XTitle() const { return FXTitle; }
    const QString& YTitle() const { return FYTitle; }
    const QString& PlotTitle() const { return FPlotTitle; }
    virtual void SetXTitle(const QString& v);
    virtual void SetYTitle(const QString& v);
    virtual void SetPlotTitle(const QString& v);

    // --- fonts: the objects may be changed directly; such a change shows at
    // the next layout (size change) and the next drawing. ----------------
    TPlotFont& PlotTitleFont() { return FPlotTitleFont; }
    TPlotFont& AxisTitleFont() { return FAxisTitleFont; }
    TPlotFont& AxisLabelFont() { return FAxisLabelFont; }
    TPlotFont& MouseCoordFont() { return FMouseCoordFont; }
    TPlotFont& PeakLabelFont() { return FPeakLabelFont; }
    virtual void SetPlotTitleFont(const TPlotFont& f);
    virtual void SetAxisTitleFont(const TPlotFont& f);
    virtual void SetAxisLabelFont(const TPlotFont& f);
    virtual void SetMouseCoordFont(const TPlotFont& f);
    virtual void SetPeakLabelFont(const TPlotFont& f);

    // --- data drawing and peak labels -----------------------------------
    int PointSize() const { return FPointSize; }
    virtual void SetPointSize(int v);
    bool ShowPeakLabels() const { return FShowPeakLabels; }
    virtual void SetShowPeakLabels(bool v);
    TStringFloatFormat PeakLabelFormat() const { return FPeakLabelFormat; }
    virtual void SetPeakLabelFormat(TStringFloatFormat v);
    int PeakLabelDigits() const { return FPeakLabelDigits; }
    virtual void SetPeakLabelDigits(int v);

    // --- mouse and coordinate box -----------------------------------------
    bool MouseControl = true;  // pan, zoom and double-click rescaling
    bool ShowCoordinates() const { return FShowCoordinates; }
    virtual void SetShowCoordinates(bool v);
    TStringFloatFormat XMouseCoordFormat() const { return FXMouseCoordFormat; }
    TStringFloatFormat YMouseCoordFormat() const { return FYMouseCoordFormat; }
    virtual void SetXMouseCoordFormat(TStringFloatFormat v);
    virtual void SetYMouseCoordFormat(TStringFloatFormat v);
    int XMouseCoordPrecision() const { return FXMouseCoordPrecision; }
    int YMouseCoordPrecision() const { return FYMouseCoordPrecision; }
    virtual void SetXMouseCoordPrecision(int v);
    virtual void SetYMouseCoordPrecision(int v);
    int XMouseCoordDigits() const { return FXMouseCoordDigits; }
    int YMouseCoordDigits() const { return FYMouseCoordDigits; }
    virtual void SetXMouseCoordDigits(int v);
    virtual void SetYMouseCoordDigits(int v);
    double MouseX() const { return FMouseX; }
    double MouseY() const { return FMouseY; }

    // --- redraw -----------------------------------------------------------
    bool AutoRedraw() const { return FAutoRedraw; }
    virtual void SetAutoRedraw(bool v);
    // Background of the strips (the paint box's Color).
    TColor Color() const { return FColor; }
    void SetColor(TColor v);
    // The composed picture as last drawn, the size of the control.
    const QImage& PaintBitmap() const { return FPaintBitmap; }

    // --- measuring results ------------------------------------------------
    double MeasureStartX = 0;
    double MeasureEndX = 0;
    int MeasureStartIndex = 0;
    int MeasureEndIndex = 0;

    // --- drawing ----------------------------------------------------------
    void Layout();
    void Redraw();
    void RedrawPlotArea();
    void RecreateMetafile();
    void DrawXLabels();
    void DrawYLabels();
    void DrawTitles();
    void DrawAxes();
    void AutoScaleX();
    void AutoScaleY();
    void WidenEqualBounds();
    void UpdateLogBounds();
    void SetBounds(double xMin, double xMax, double yMin, double yMax);
    double DataToPixelX(double x) const;
    double DataToPixelY(double y) const;
    const std::vector<double>& XTicks() const { return FXTicks; }
    const std::vector<double>& YTicks() const { return FYTicks; }
    const TPlotStrips& Strips() const { return FStrips; }
    xyplot::TIntRect PlotHitRect() const { return FPlotHitRect; }
    xyplot::TIntRect XLabelHitRect() const { return FXLabelHitRect; }
    xyplot::TIntRect YLabelHitRect() const { return FYLabelHitRect; }

    // --- mouse ------------------------------------------------------------
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void DblClick();
    static bool PointInRect(const xyplot::TIntRect& r, int x, int y) { return xyplot::PointInRect(r, x, y); }
    int SampleIndexAt(double x) const;
    // Overlay state, for tests and the paint event.
    std::optional<xyplot::TIntRect> ZoomRect() const { return FZoomRect; }
    bool Measuring() const { return FMeasuring; }
    bool CoordinatesShown() const { return FCoordShown; }

    // --- export -------------------------------------------------------------
    // The whole plot drawn on white at the given size; the widget is untouched.
    QImage RenderImage(int width, int height);
    QByteArray RenderSvg(int width, int height);
    void CopyMetafileToClipboard(int width, int height);
    void CopyBitmapToClipboard(int width, int height);
    void SaveMetafileFile(const QString& fileName);
    void SaveBitmapFile(const QString& fileName);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Lays out when the size changed, then draws everything unless the
    // picture is already current, then shows it with the overlays.
    virtual void Paint();

private:
    struct TRenderContext;

    void SetDefaults();
    TPlotLayoutRequest LayoutRequest(int width, int height, const TPlotStrips& previous) const;
    TRenderContext LiveContext() const;
    TRenderContext ExportContext(int width, int height) const;
    xyplot::TAxisMap XMap(const TRenderContext& c) const;
    xyplot::TAxisMap YMap(const TRenderContext& c, bool relative) const;
    void PaintPlotArea(QPainter& p, TRenderContext& c, std::vector<std::vector<TPlotPoint>>* drawn);
    void PaintGrid(QPainter& p, const TRenderContext& c) const;
    void PaintTicks(QPainter& p, const TRenderContext& c) const;
    void PaintAxes(QPainter& p, const TRenderContext& c) const;
    void PaintMember(QPainter& p, const TRenderContext& c, const TPlotListMember& m,
                     const std::vector<TPlotPoint>& points);
    void PaintPeakLabels(QPainter& p, const TRenderContext& c, TPlotListMember& m);
    // Linear tick values of one axis for this drawing: with its labels shown,
    // the finest step whose labels do not overlap.
    std::vector<double> LinearTicks(const TRenderContext& c, bool xAxis) const;
    TStringFloatFormat YLabelFormatOf() const;
    // Where the label of `v` stands in its strip; its text goes to `text`.
    xyplot::TIntRect XLabelRect(const TRenderContext& c, const QFontMetrics& fm, double v, QString* text) const;
    xyplot::TIntRect YLabelRect(const TRenderContext& c, const QFontMetrics& fm, double v, QString* text) const;
    void PaintXLabels(QPainter& p, const TRenderContext& c) const;
    void PaintYLabels(QPainter& p, const TRenderContext& c) const;
    void PaintTitles(QPainter& p, const TRenderContext& c) const;
    void RenderAll(QPainter& p, TRenderContext& c);
    void PaintCoordinates(QPainter& p) const;
    void SetHitRects();
    bool Shown() const;
    bool BeginLiveDrawing();
    void MarkStale();
    void RedrawOrMarkStale();
    // The counts are 32-bit like the rest of the control's integers.
    static bool CanAdd(size_t points, size_t labels);
    // Scales and redraws after a data set was added or replaced; returns `found`.
    bool Added(bool found);
    void SetBound(double& bound, double v);
    void RequestUpdate();
    // Only the coordinate box's place: the box is drawn anew, the rest stays.
    void RequestCoordUpdate();
    double PixelToDataX(int px) const;
    double PixelToDataY(int py) const;
    TShiftState ShiftOf(const QMouseEvent* e) const;
    static std::optional<TMouseButton> ButtonOf(Qt::MouseButton b);
    bool ExportSizeOk(int width, int height) const;

    QImage FPaintBitmap;
    std::vector<double> FXTicks, FYTicks;
    TPlotList FPlotList;
    int FLastWidth = 0, FLastHeight = 0;
    bool FPictureStale = true;  // the next paint draws everything
    bool FInPaint = false;

    bool FAutoRedraw = true;
    TColor FAxisColor = clBlack;
    TAxisStyle FAxisStyle = TAxisStyle::CenteredBox;
    TAxisFormat FXAxisFormat = TAxisFormat::Linear, FYAxisFormat = TAxisFormat::Linear;
    bool FShowXLabel = true, FShowYLabel = true, FShowCoordinates = true;
    bool FYAutoScale = true, FXAutoScale = true;
    bool FRelYScale = false;
    int FPointSize = 2;
    double FYMax = 1, FYMin = 0, FXMax = 1, FXMin = 0;
    double FMouseX = 0, FMouseY = 0;
    int FXLabelPrecision = 4, FYLabelPrecision = 4, FXMouseCoordPrecision = 4, FYMouseCoordPrecision = 4;
    int FXLabelDigits = 4, FYLabelDigits = 4, FPeakLabelDigits = 1, FXMouseCoordDigits = 0, FYMouseCoordDigits = 0;
    TStringFloatFormat FYLabelFormat = sffGeneral, FXLabelFormat = sffGeneral, FPeakLabelFormat = sffFixed;
    TStringFloatFormat FYMouseCoordFormat = sffFixed, FXMouseCoordFormat = sffFixed;
    bool FShowVertGrid = true, FShowHorzGrid = true;
    int FNumVertGrid = 3, FNumHorzGrid = 3;
    bool FShowVertTicks = true, FShowHorzTicks = true;
    int FVertTickLength = 6, FHorzTickLength = 6;
    TColor FGridColor{158, 224, 216};
    bool FShowXTitle = true, FShowYTitle = true, FShowPlotTitle = true, FShowPeakLabels = true;
    QString FXTitle, FYTitle, FPlotTitle;
    TPlotFont FPlotTitleFont, FAxisTitleFont, FAxisLabelFont, FMouseCoordFont, FPeakLabelFont;
    TColor FColor;
    double FLogXMin = 0, FLogXMax = 0, FLogYMin = 0, FLogYMax = 0;
    int FLastMouseX = 0, FLastMouseY = 0;
    int FZoomAnchorX = 0, FZoomAnchorY = 0;
    int FMeasureX1 = 0, FMeasureX2 = 0, FMeasureY = 0;
    bool FPanning = false, FAxisZooming = false, FRectZooming = false, FMeasuring = false;
    TPlotStrips FStrips;
    std::optional<xyplot::TIntRect> FZoomRect;
    bool FMouseInPlot = false;
    bool FCoordShown = false;
    bool FPressInXLabels = false, FPressInYLabels = false, FPressInPlot = false;
    xyplot::TIntRect FPlotHitRect, FXLabelHitRect, FYLabelHitRect;
    int FXScaleOffset = 0, FYScaleOffset = 0;
    double FRelYRef = 1.0;
};
