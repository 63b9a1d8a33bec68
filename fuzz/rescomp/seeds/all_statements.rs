# Every statement of a resource script once.
STRINGS
    524 "Markup"
    33056 "Faces\nPick faces"
END
BITMAP 401 "images/filter.png"
ICON 506 "images/section.png"
CURSOR 2001 "images/pen.png" 3 3
DIALOG 351 0 0 220 120 popup caption sysmenu thickframe center
    CAPTION "Markup Text"
    FONT 8 "DejaVu Sans"
    EXSTYLE clientedge
    CONTROL Button 1 "" 5 5 24 24 bitmap tabstop
    CONTROL Edit 1001 "" 35 5 180 90 multiline wantreturn border vscroll
    CONTROL Button 1047 "Word wrap" 35 100 80 12 autocheckbox tabstop
END
TOOLBAR 467 24 24
    33129 0 33130 33131
    SEPARATOR 33134
END
ACCELERATORS 300
    M 33004 CONTROL
    DELETE 33022
    F5 33016 SHIFT
END
