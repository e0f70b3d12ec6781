# shellcheck shell=bash
# Setup hook of the side-by-side dock measurements (../shared/perf): sourced
# by dock-bench.sh after the display, compositor and bus are up, with HOME,
# XDG_*, DISPLAY and DBUS_SESSION_BUS_ADDRESS pointing into the run's fresh
# home. Writes our dock's preferences and data folder the way every peer's
# hook does: one dock on the bottom edge holding the run's launchers as file
# items, at BENCH_ICON_SIZE points, magnifying to BENCH_ZOOM_PCT percent.
#
#   BENCH_SETUP_DIR=$PWD/bench/peers ../shared/perf/dock-bench.sh varnel -- \
#       build/Varnel.app/Contents/MacOS/Varnel

varnel_xml_escape() {
    local s=$1
    s=${s//&/&amp;}
    s=${s//</&lt;}
    s=${s//>/&gt;}
    printf '%s' "$s"
}

varnel_setup() {
    local size=${BENCH_ICON_SIZE:-48} zoom=${BENCH_ZOOM_PCT:-175}
    # The magnified width is the resting width times 1 + m (1 + k), where m is
    # the preference "magnification" and k the dock's factor for its item
    # size (0.4 at 48 points): 175 % at 48 points is 0.54.
    local magnification
    magnification=$(awk -v z="$zoom" -v s="$size" 'BEGIN {
        k = 0; if (s == 16) k = 0.8; else if (s == 24) k = 0.7; else if (s == 32) k = 0.5; else if (s == 48) k = 0.4;
        else if (s == 64) k = -0.1; else if (s == 92) k = -0.2; else if (s == 128) k = -0.4;
        m = (z / 100 - 1) / (1 + k); if (m < 0) m = 0; printf "%.2f", m }')

    # shellcheck source=/dev/null
    source "$BENCH_PERF_DIR/setup/_launchers.sh" || return 1
    bench_write_launchers || return 1

    local config=${XDG_CONFIG_HOME:-$HOME/.config} data=${XDG_DATA_HOME:-$HOME/.local/share}
    mkdir -p "$config" "$data/Varnel/Dock Containers" "$data/Varnel/Vururere" || return 1

    # Preferences at the latest version, so that first-run defaults keep ours;
    # the welcome window counts as shown, as every peer's first-start dialogs do.
    cat > "$config/com.quorvane.Varnel.plist" <<PLIST || return 1
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>launchFirstTime</key><true/>
	<key>launchedFirstTime</key><true/>
	<key>preferenceVersion</key><integer>7</integer>
	<key>user.presentedWelcomeScreen</key><true/>
	<key>magnification</key><real>$magnification</real>
	<key>showDocumentPreviews</key><true/>
	<key>documentPreviewSize</key><real>256</real>
	<key>disableDockAnimations</key><false/>
	<key>autoUpdate</key><false/>
	<key>defaultDockEdge</key><integer>3</integer>
	<key>defaultDockTheme</key><string>Default</string>
</dict>
</plist>
PLIST

    local items="" path
    for path in "${BENCH_DESKTOP_FILES[@]}"; do
        items+="
						<dict>
							<key>system.class</key><string>TFileItem</string>
							<key>path</key><string>$(varnel_xml_escape "$path")</string>
							<key>temporarySource</key><false/>
						</dict>"
    done
    cat > "$data/Varnel/workspaces.vlworkspaces" <<PLIST || return 1
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>workspaces</key>
	<dict>
		<key>system.class</key><string>TObjectArray</string>
		<key>system.objects</key>
		<array>
			<dict>
				<key>system.class</key><string>TWorkspace</string>
				<key>title</key><string>Bench</string>
				<key>applicationSwitching</key><false/>
				<key>applications</key>
				<dict>
					<key>system.class</key><string>TTypeArray</string>
					<key>system.objects</key><array/>
				</dict>
				<key>docks</key>
				<dict>
					<key>system.class</key><string>TObjectArray</string>
					<key>system.objects</key>
					<array>
						<dict>
							<key>system.class</key><string>TDock</string>
							<key>title</key><string>Dock</string>
							<key>orientation</key><integer>3</integer>
							<key>itemSize</key><integer>$size</integer>
							<key>autoHiding</key><false/>
							<key>hidden</key><false/>
							<key>collapsed</key><false/>
							<key>prefersTab</key><false/>
							<key>themeName</key><string></string>
							<key>showImageOnly</key><false/>
							<key>draggingOutShares</key><false/>
							<key>items</key>
							<dict>
								<key>system.class</key><string>TObjectArray</string>
								<key>system.objects</key>
								<array>$items
								</array>
							</dict>
						</dict>
					</array>
				</dict>
			</dict>
		</array>
	</dict>
</dict>
</plist>
PLIST
}

varnel_setup
