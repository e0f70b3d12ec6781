// For tests alone, no part of the platform's interface: what a page shows.
#pragma once

class NSHTMLPageView;
class NSString;

// The page's text without markup (autoreleased).
NSString *NSHTMLPageViewPlainTextForTesting(const NSHTMLPageView *view);
