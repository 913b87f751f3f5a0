/*
 * Keeps control classes in one list that only Registry reaches: RegisterControl updates it by
 * class name, RegisteredControls hands it out by reference, and ControlIcon draws an icon from
 * IconLabel alone.
 */
#include "controls/ControlRegistry.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {

std::vector<TControlClass> &Registry()
{
    // A function-local static is built on first use, whatever order registrations run in at
    // start-up.
    static std::vector<TControlClass> registry;
    return registry;
}

} // namespace

void RegisterControl(TControlClass control)
{
    std::vector<TControlClass> &registry = Registry();
    const auto found = std::find_if(registry.begin(), registry.end(),
                                    [&](const TControlClass &entry) { return entry.ClassName == control.ClassName; });
    // A name already present keeps its place, so the order stays that of first registration.
    if (found != registry.end())
        *found = std::move(control);
    else
        registry.push_back(std::move(control));
}

const std::vector<TControlClass> &RegisteredControls()
{
    return Registry();
}

QIcon ControlIcon(const TControlClass &control)
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.setBrush(Qt::white);
    painter.drawRect(1, 4, 19, 13);
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    // Only three characters fit the 18 by 12 box inside the frame.
    painter.drawText(QRect(2, 5, 18, 12), Qt::AlignCenter, control.IconLabel.left(3));
    return QIcon(pixmap);
}
