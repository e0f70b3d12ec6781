// The Qt presenter of CoreFoundation/CFUserNotification.h: each notification
// is a window-modal message box with the notification's texts, buttons and
// icon; waiting for the answer runs a nested loop in the modal-panel mode.
#pragma once

// Installs the Qt presenter unless another presenter (a test's) is set.
void CFUserNotificationUseQtPanels(void);
