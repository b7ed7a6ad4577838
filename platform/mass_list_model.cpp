#include "platform/mass_list_model.h"

#include "rtl/convert.h"

#include <QApplication>
#include <QComboBox>
#include <QListView>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>

#include <cmath>

namespace {

// Intensities as counts are read: whole from 100 on, two decimals down to
// 1, three digits below.
QString IntensityText(double v)
{
    const double size = std::fabs(v);
    if (size >= 100)
        return QString::fromStdString(rtl::FloatToStrFixed(v, 15, 0));
    if (size >= 1)
        return QString::fromStdString(rtl::FloatToStrFixed(v, 15, 2));
    return QString::fromStdString(rtl::FloatToStrGeneral(v, 3));
}

// The list drops down below the box, as the original platform's lists do.
// The other way, a popup over the box, measures every row's text first to
// size itself, which for a long list takes seconds.
class TDropDownListStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* DropDownListStyle()
{
    static QPointer<TDropDownListStyle> style;
    if (!style) {
        style = new TDropDownListStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(qApp);
    }
    return style;
}

} // namespace

TMassListModel::TMassListModel(int digits, bool showIntensity, QObject* parent)
    : QAbstractListModel(parent), FDigits(digits), FShowIntensity(showIntensity)
{
}

void TMassListModel::SetPeaks(const std::vector<TMassPeak>& peaks)
{
    beginResetModel();
    FMz.clear();
    FIntensity.clear();
    FMz.reserve(peaks.size());
    FIntensity.reserve(FShowIntensity ? peaks.size() : 0);
    for (const TMassPeak& p : peaks) {
        FMz.push_back(static_cast<double>(p.Mz));
        if (FShowIntensity)
            FIntensity.push_back(static_cast<double>(p.Intensity));
    }
    endResetModel();
}

void TMassListModel::Clear()
{
    beginResetModel();
    FMz = {};
    FIntensity = {};
    endResetModel();
}

QString TMassListModel::MzText(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return QString::fromStdString(rtl::FloatToStrFixed(FMz[static_cast<std::size_t>(row)], 15, FDigits));
}

QString TMassListModel::RowText(int row) const
{
    QString text = MzText(row);
    if (FShowIntensity && row >= 0 && row < rowCount())
        text += "   I " + IntensityText(FIntensity[static_cast<std::size_t>(row)]);
    return text;
}

int TMassListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FMz.size());
}

QVariant TMassListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return RowText(index.row());
    if (role == MzTextRole)
        return MzText(index.row());
    return {};
}

bool TMassListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row != 0 || count != rowCount())
        return false; // only the whole list goes
    Clear();
    return true;
}

TMassListModel* UseMassListModel(QComboBox* box, int digits, bool showIntensity)
{
    box->setStyle(DropDownListStyle());
    auto* model = new TMassListModel(digits, showIntensity, box);
    box->setModel(model);
    if (auto* view = qobject_cast<QListView*>(box->view()))
        view->setUniformItemSizes(true);
    // A box sized before it got this style made its list for the popup,
    // which scrolls by arrows alone; the list dropped below needs its bar.
    box->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The rows are never measured: the list is made wide enough for the
    // longest row a mass list has.
    const QString widest = showIntensity ? "00000.000000   I 000000000" : "00000.00";
    box->view()->setMinimumWidth(box->fontMetrics().horizontalAdvance(widest) + 4 * box->fontMetrics().averageCharWidth());
    return model;
}
