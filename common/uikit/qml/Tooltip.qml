import QtQuick
import Qt5Compat.GraphicalEffects
import Korvi.UiKit

// A bubble beside its anchor, placed and drawn as `config` says on `side`. Make it a child of the
// anchor: it covers the anchor's bounds and never changes the anchor's layout; the bubble may lie
// wholly outside them. `content` is built each time the tooltip appears and measured once then.
//
//   Item {
//       id: uploadButton
//       Tooltip { shown: model.uploadHintVisible; side: TooltipSide.Bottom; config: model.hintConfig
//                 content: Component { HintView { ... } } }
//   }
Item {
    id: tooltip

    property bool shown: true
    property int side: TooltipSide.Bottom
    property tooltipConfig config
    property Component content
    readonly property TooltipController controller: controller

    anchors.fill: parent
    z: config.zIndex
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity {
        enabled: tooltip.config.transition === TooltipTransition.Opacity
        NumberAnimation { duration: Theme.defaultAnimationMs; easing.type: Easing.InOutQuad }
    }

    onShownChanged: {
        if (!shown) controller.disappeared()
        else if (stackLoader.item) stackLoader.item.appear()
    }

    TooltipController {
        id: controller
        config: tooltip.config
        side: tooltip.side
        anchorSize: Qt.size(tooltip.width, tooltip.height)
    }

    Loader {
        id: stackLoader
        active: tooltip.shown || tooltip.opacity > 0
        sourceComponent: Item {
            id: stack
            objectName: "tooltipBubble"
            x: controller.bubbleOrigin.x
            y: controller.bubbleOrigin.y
            width: controller.contentSize.width
            height: controller.contentSize.height
            Behavior on x {
                enabled: controller.bounceAnimation.animated
                NumberAnimation { duration: controller.bounceAnimation.durationMs; easing: controller.bounceAnimation.easing }
            }
            Behavior on y {
                enabled: controller.bounceAnimation.animated
                NumberAnimation { duration: controller.bounceAnimation.durationMs; easing: controller.bounceAnimation.easing }
            }

            function appear() {
                controller.appeared()
                const padding = tooltip.config.contentPadding
                controller.measured(contentLoader.implicitWidth + padding.leading + padding.trailing,
                                    contentLoader.implicitHeight + padding.top + padding.bottom)
            }
            Component.onCompleted: appear()

            TooltipBubble {
                anchors.fill: parent
                part: TooltipBubble.Fill
                config: controller.config
                contentSize: controller.contentSize
                // Effects need the OpenGL scene graph; the software one would drop the fill.
                layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software && tooltip.config.shadowRadius > 0
                layer.effect: DropShadow {
                    color: tooltip.config.shadowColor
                    radius: tooltip.config.shadowRadius
                    samples: 2 * Math.ceil(tooltip.config.shadowRadius) + 1
                    horizontalOffset: tooltip.config.shadowOffset.x
                    verticalOffset: tooltip.config.shadowOffset.y
                    transparentBorder: true
                }
            }
            Loader {
                id: contentLoader
                x: tooltip.config.contentPadding.leading
                y: tooltip.config.contentPadding.top
                width: controller.contentSize.width - tooltip.config.contentPadding.leading - tooltip.config.contentPadding.trailing
                height: controller.contentSize.height - tooltip.config.contentPadding.top - tooltip.config.contentPadding.bottom
                sourceComponent: tooltip.content
            }
            TooltipBubble {
                objectName: "tooltipChrome"
                x: -chromeMargin
                y: -chromeMargin
                width: parent.width + 2 * chromeMargin
                height: parent.height + 2 * chromeMargin
                part: TooltipBubble.Chrome
                config: controller.config
                contentSize: controller.contentSize
            }
        }
    }
}
