pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes

// One window's utilisation over its span: a line per period, a mark at each reset, the
// forecast dashed up to the limit, hours or days beneath. Drawn with Qt Quick Shapes, which
// the software renderer paints as plain paths: two charts of 400 points added about 2 MiB and
// 5 ms to a window's first frame offscreen, where Qt Charts' ChartView, a graphics scene
// painted into an image, added about 10 MiB and 40 ms. The model gives every place from 0 to
// 1; this only scales it to the plot.
ColumnLayout {
    id: root

    // One entry of UsageChartModel.charts.
    required property var modelData

    // The chart's own measures and shades, beside the Theme's colours.
    readonly property int plotHeight: 72
    readonly property int tickSize: 10
    readonly property color fill: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)
    required property color resetMark
    required property color forecastColour
    required property var forecastDash

    spacing: 4

    function pixels(points) {
        return points.map(p => Qt.point(p.x * plot.width, (1 - p.y) * plot.height))
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Label {
            objectName: "chartLabel"
            text: root.modelData.label
            font.pixelSize: Theme.bodySize
            font.bold: true
        }

        Label {
            objectName: "chartSpan"
            Layout.fillWidth: true
            text: root.modelData.span
            color: Theme.secondary
            font.pixelSize: Theme.captionSize
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6

        Item {
            id: plot

            objectName: "chartPlot"
            Layout.fillWidth: true
            implicitHeight: root.plotHeight
            clip: true

            // 0%, half and 100%: where the window's levels change colour is in the rows.
            Repeater {
                model: [0, 0.5, 1]

                Rectangle {
                    required property real modelData

                    width: plot.width
                    height: 1
                    y: Math.min((1 - modelData) * plot.height, plot.height - 1)
                    color: Theme.track
                }
            }

            // A faint line at each tick, so that a time can be read off the plot.
            Repeater {
                model: root.modelData.ticks

                Rectangle {
                    required property var modelData

                    x: Math.round(modelData.x * plot.width)
                    width: 1
                    height: plot.height
                    color: Theme.track
                    opacity: 0.6
                }
            }

            Repeater {
                objectName: "chartResets"
                model: root.modelData.resets

                Rectangle {
                    required property real modelData

                    x: Math.round(modelData * plot.width)
                    width: 1
                    height: plot.height
                    color: root.resetMark
                }
            }

            Repeater {
                objectName: "chartPeriods"
                model: root.modelData.periods

                Item {
                    id: period

                    required property var modelData
                    readonly property var points: root.pixels(modelData)

                    anchors.fill: parent

                    Shape {
                        anchors.fill: parent
                        visible: period.points.length > 1

                        // The area beneath, closed along the floor.
                        ShapePath {
                            strokeColor: "transparent"
                            fillColor: root.fill
                            PathPolyline {
                                path: period.points.length > 1
                                      ? period.points.concat([
                                          Qt.point(period.points[period.points.length - 1].x, plot.height),
                                          Qt.point(period.points[0].x, plot.height)])
                                      : []
                            }
                        }

                        ShapePath {
                            strokeColor: Theme.accent
                            strokeWidth: 2
                            fillColor: "transparent"
                            joinStyle: ShapePath.RoundJoin
                            capStyle: ShapePath.RoundCap
                            PathPolyline {
                                path: period.points
                            }
                        }
                    }

                    // A period of a single reading.
                    Rectangle {
                        visible: period.points.length === 1
                        x: visible ? period.points[0].x - 2.5 : 0
                        y: visible ? period.points[0].y - 2.5 : 0
                        width: 5
                        height: 5
                        radius: 2.5
                        color: Theme.accent
                    }
                }
            }

            Shape {
                objectName: "chartForecast"
                anchors.fill: parent
                visible: root.modelData.forecast.length === 2

                ShapePath {
                    strokeColor: root.forecastColour
                    strokeWidth: 1.5
                    fillColor: "transparent"
                    strokeStyle: ShapePath.DashLine
                    dashPattern: root.forecastDash
                    PathPolyline {
                        path: root.pixels(root.modelData.forecast)
                    }
                }
            }

            Label {
                objectName: "chartEmpty"
                anchors.centerIn: parent
                visible: root.modelData.periods.length === 0
                text: qsTranslate("lumoGauge", "还没有记录")
                color: Theme.secondary
                font.pixelSize: Theme.captionSize
            }
        }

        // The percentages at the top and the middle of the plot.
        Item {
            Layout.fillHeight: true
            implicitWidth: hundred.implicitWidth

            Label {
                id: hundred
                y: -height / 2 + 1
                text: "100%"
                color: Theme.secondary
                font.pixelSize: root.tickSize
            }

            Label {
                y: (parent.height - height) / 2
                text: "50%"
                color: Theme.secondary
                font.pixelSize: root.tickSize
            }
        }
    }

    // The ticks' labels, each centred under its instant and kept within the plot.
    Item {
        Layout.fillWidth: true
        implicitHeight: root.tickSize + 4

        Repeater {
            model: root.modelData.ticks

            Label {
                required property var modelData

                x: Math.max(0, Math.min(plot.width - width, modelData.x * plot.width - width / 2))
                text: modelData.text
                color: Theme.secondary
                font.pixelSize: root.tickSize
            }
        }
    }
}
