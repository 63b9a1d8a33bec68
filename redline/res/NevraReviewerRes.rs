# NevraReviewerRes: the resources of the markup add-in - its texts, the
# pictures of its toolbars, tabs and buttons, its dialog templates, toolbars
# and accelerators. The resource compiler (tools/rescomp) turns this script
# into the tables of libNevraReviewerRes.so. Geometry is in dialog units.

# ---- the add-in, its commands and menus -------------------------------------------

STRINGS
    524 "Markup"
    33078 "Markup"
    33096 "Markup Tools"
    33032 "Save Markup As..."
    352 "Move Component"
    353 "Measure"
    33097 "Cross Section"
    33140 "Stamps"
    33098 "Explode"

    # Each command: what it does, then after a line feed its short tip.
    33000 "Draw a cloud with a leader\nCloud with Leader"
    33001 "Markup tools\nMarkup Tools"
    33002 "Go to markup mode\nMarkup Mode"
    33003 "Save the markup under a new name\nSave Markup As"
    33004 "Switch markup mode on or off\nMarkup Mode"
    33005 "Start a new comment\nNew Comment"
    33006 "Draw a line\nLine"
    33008 "Draw a freehand curve\nCurve"
    33009 "Write a text\nText"
    33010 "Write a text with a leader\nText with Leader"
    33011 "Draw a circle\nCircle"
    33012 "Draw an arc\nArc"
    33013 "Markup colour\nColour"
    33014 "Markup line weight\nLine Weight"
    33015 "Markup font\nFont"
    33016 "Refresh the markup\nRefresh"
    33017 "Draw a rectangle\nRectangle"
    33018 "Draw a cloud with a text\nCloud with Text"
    33019 "Open the comment of the selected markup\nOpen Comment"
    33020 "Edit the selected markup\nEdit Markup"
    33022 "Delete the selected comment\nDelete Comment"
    33023 "Accept the selected comment\nAccept"
    33024 "Show the properties of the selected comment\nProperties"
    33025 "Reject the selected comment\nReject"
    33026 "Clear the accepted state of the selected comment\nClear State"
    33036 "Move a component of the assembly\nMove Component"
    33037 "Measure the model\nMeasure"
    33038 "Switch the section view on or off\nCross Section"
    33039 "Cut along the XY plane\nXY Plane"
    33040 "Cut along the YZ plane\nYZ Plane"
    33041 "Cut along the ZX plane\nZX Plane"
    33042 "Pick the cutting plane on the model\nPick Plane"
    33043 "Keep the other side of the cut\nFlip Side"
    33044 "Remove the section view\nRemove Section"
    33052 "Collapse every review\nCollapse All"
    33054 "Put the components back where they were\nReset Components"
    33055 "Dimension tools\nDimension"
    33077 "Draw a cloud\nCloud"
    33081 "Dimension between two picks\nDimension"
    33082 "Explode the assembly\nExplode"
    33083 "Reply to the selected comment\nReply"
    33086 "Show the properties of the open comment\nProperties"
    33089 "Rename the selected comment\nRename"
    33099 "Show the cutting grid\nGrid"
    33113 "Markup settings\nSettings"
    33116 "Look along the cutting plane's normal\nNormal View"
    33119 "Show the cut faces\nCut Faces"
    33126 "Draw with ink\nInk"
    33127 "Erase ink\nErase Ink"
    33128 "Select ink\nSelect Ink"
    33129 "Put the model back at the start\nReset"
    33130 "Play the animation\nPlay"
    33131 "Stop the animation\nStop"
    33134 "Play once\nOnce"
    33135 "Play over and over\nLoop"
    33136 "Play forwards and backwards\nBack and Forth"
    33179 "Place a stamp\nStamp"
    33183 "Place a picture\nImage"
    33199 "Move a component\nMove Component"

    # Button texts of the toolbars, "|" between them, one per button.
    350 "Markup|New|Reply|Line|Curve|Rectangle|Circle|Arc|Cloud Text|Cloud Leader|Cloud|Text|Text Leader|Image|Stamp|Dimension|Measure|Section|Save"
    527 "New|Text|Line|Save"
    33091 "New|Reply|Delete|Properties|Save"
    529 "Reset|Play|Stop|Once|Loop|Back and Forth"

    # The side-panel tabs.
    505 "Reviews"
    354 "Measure"
    33061 "Cross Section"
    530 "Animations"
    355 "Stamps"

    # The review tree and its comments.
    33053 "Reviews"
    33092 "Description"
    33093 "Created "
    33084 "Reply"
    33088 "Rename"
    33031 "Delete"
    515 "Properties..."
    33114 "Edit Text..."
    33115 "Edit Cloud Text..."
    33117 "Edit Dimension Text..."
    522 "Collapse All"
    33087 "New Comment"
    33085 "Re: "
    33079 "Comment "
    511 "Delete Comment"
    509 "Delete the selected comment and everything drawn in it?"
    510 "This comment belongs to another reviewer: only that reviewer can delete it."
    33095 "This comment belongs to another reviewer. Write a reply to it instead?"

    # Saving and merging markup.
    500 "Review"
    502 "All Reviews"
    33060 "The markup could not be saved."
    33118 "Some loaded comments have the numbers of comments already in the document. Load them under new numbers?"

    # Measuring.
    33056 "Pick faces"
    33057 "Pick edges and circles"
    33058 "Pick points"
    33059 "Pick holes"
    33062 "Dimension values"
    33063 "Millimetres"
    33064 "Centimetres"
    33065 "Metres"
    33066 "Inches"
    33067 "Feet"
    33068 "Feet and inches"
    33069 "Degrees"
    33070 "Radians"
    33071 "First pick"
    33072 "Second pick"
    33073 "Point"
    33074 "Edge"
    33075 "Face"
    33076 "Hole"
    33137 "Circle"
    33138 "Line"
    33142 "'"
    33143 "\""
    33144 " mm"
    33145 " cm"
    33146 " m"
    33147 "°"
    33148 " rad"
    33149 "X:"
    33150 "Y:"
    33151 "Z:"
    33152 "Centre:"
    33153 "Diameter:"
    33155 "Centre"
    33156 "Normal distance"
    33157 "Normal distance:"
    33158 "Length:"
    33159 "Total length:"
    33160 "Depth:"
    33161 "Distance:"
    33162 "Distance"
    33163 "Centre distance"
    33164 "dX:"
    33165 "dY:"
    33166 "dZ:"
    33169 "dX"
    33170 "dY"
    33171 "dZ"
    33172 "Curved face"
    33173 "Planar face"
    33175 "Parallel"
    33176 "Perpendicular"
    33177 "Angle:"
    33180 "The points do not lie on one circle"
    33181 "Circle through the points"
    33192 "Arc length:"
    33193 "Chord length:"
    33195 "Nothing to measure for these entities"
    33196 "The entities lie in different views"
    356 "Dimension"

    # Stamps, animations and pictures.
    33141 "There are no stamps in the folder"
    531 "Animation"
    532 "Time"
    33184 "Width: %d pixels"
    33185 "Height: %d pixels"
    33191 "Size: %d KB"
END

ACCELERATORS 300
    M 33004 CONTROL SHIFT
    N 33005 CONTROL SHIFT
    S 33003 CONTROL SHIFT
    L 33006 CONTROL SHIFT
    T 33009 CONTROL SHIFT
END

# ---- pictures ------------------------------------------------------------------------------

BITMAP 301 "images/addin.png"
BITMAP 302 "images/addin_tablet.png"
BITMAP 340 "images/ok.png"
BITMAP 341 "images/cancel.png"
BITMAP 342 "images/review_tree.png"
BITMAP 401 "images/filter_faces.png"
BITMAP 402 "images/filter_edges.png"
BITMAP 403 "images/filter_points.png"
BITMAP 405 "images/filter_holes.png"
BITMAP 437 "images/normal_view.png"
BITMAP 442 "images/markup_toolbar.png"
BITMAP 446 "images/lower_side_toolbar.png"
BITMAP 452 "images/tab_toolbar.png"
BITMAP 455 "images/review_toolbar.png"
BITMAP 460 "images/ink_toolbar.png"
BITMAP 462 "images/side_toolbar.png"
BITMAP 470 "images/animation_toolbar.png"
BITMAP 477 "images/animation_speed.png"
BITMAP 492 "images/tab_stamp_b.png"
BITMAP 493 "images/tab_animation_b.png"
BITMAP 494 "images/tab_section_b.png"
BITMAP 495 "images/tab_review_b.png"
BITMAP 496 "images/tab_measure_b.png"
BITMAP 497 "images/tab_stamp_a.png"
BITMAP 498 "images/tab_measure_a.png"
BITMAP 499 "images/tab_review_a.png"
BITMAP 500 "images/tab_section_a.png"
BITMAP 501 "images/tab_animation_a.png"
ICON 484 "images/measure_icon.png"
ICON 506 "images/section_icon.png"

# The markup tools' cursors: a cross whose centre is the hot spot, with the
# tool's shape beside it.
CURSOR 301 "images/cursor_line_edit.png" 8 8
CURSOR 302 "images/cursor_measure.png" 8 8
CURSOR 310 "images/cursor_line.png" 8 8
CURSOR 311 "images/cursor_text.png" 8 8
CURSOR 312 "images/cursor_text_box.png" 8 8
CURSOR 313 "images/cursor_cloud.png" 8 8
CURSOR 314 "images/cursor_cloud_leader.png" 8 8
CURSOR 315 "images/cursor_rectangle.png" 8 8
CURSOR 317 "images/cursor_arc.png" 8 8
CURSOR 318 "images/cursor_circle.png" 8 8
CURSOR 319 "images/cursor_curve.png" 8 8
CURSOR 404 "images/cursor_picture.png" 8 8
CURSOR 421 "images/cursor_line_horizontal.png" 8 8
CURSOR 422 "images/cursor_line_vertical.png" 8 8
CURSOR 423 "images/cursor_line_snapped.png" 8 8
CURSOR 424 "images/cursor_line_edit_horizontal.png" 8 8
CURSOR 425 "images/cursor_line_edit_vertical.png" 8 8
CURSOR 429 "images/cursor_text_leader.png" 8 8

# ---- toolbars: each command takes the next picture of its strip ----------------------------

TOOLBAR 300 24 24
    33004 0 33005 33083 0
    33006 33008 33017 33011 33012 33018 33000 33077 33009 33010 0
    33183 33179 0 33081 33037 33038 0 33003
END

TOOLBAR 427 24 24
    33005 33009 33006 0 33003
END

TOOLBAR 414 24 24
    33005 33083 33022 0 33024 33003
END

TOOLBAR 463 24 24
    33009 33018 33006
END

TOOLBAR 461 24 24
    33126 33127 33128
END

TOOLBAR 447 24 24
    33010 33000 33077 33008 33017 33011 33012 33183 33179 33081 33037
END

TOOLBAR 467 24 24
    33129 33130 33131 0 33134 33135 33136
END

# ---- dialogs -----------------------------------------------------------------------------------

# The cross-section pane.
DIALOG 101 0 0 150 140 child visible clipsiblings clipchildren
    CONTROL Button 1085 "" 5 5 20 20 checkbox pushlike icon tabstop
    CONTROL Static 1094 "Section view" 30 10 110 10
    CONTROL Button 1042 "Plane" 5 30 140 105 groupbox
    CONTROL Button 33039 "XY (Alt+X)" 10 42 62 14 checkbox pushlike tabstop
    CONTROL Button 33040 "YZ (Alt+Y)" 78 42 62 14 checkbox pushlike tabstop
    CONTROL Button 33041 "ZX (Alt+Z)" 10 60 62 14 checkbox pushlike tabstop
    CONTROL Button 33042 "Pick (Alt+P)" 78 60 62 14 checkbox pushlike tabstop
    CONTROL Button 33043 "Flip side (Alt+L)" 10 78 130 14 checkbox pushlike tabstop
    CONTROL Button 33099 "Grid (Alt+S)" 10 96 62 14 checkbox pushlike tabstop
    CONTROL Button 33119 "Faces (Alt+C)" 78 96 62 14 checkbox pushlike tabstop
    CONTROL Static 1052 "Normal view (Alt+N)" 10 118 100 10
    CONTROL Button 33116 "" 115 113 20 20 bitmap tabstop
END

# The text of a text markup.
DIALOG 351 0 0 220 110 popup caption sysmenu thickframe modalframe
    CAPTION "Markup Text"
    CONTROL Button 1 "OK" 5 5 20 20 defpush bitmap tabstop
    CONTROL Button 2 "Cancel" 5 30 20 20 push bitmap tabstop
    CONTROL Button 1047 "Word wrap" 30 96 80 10 autocheckbox tabstop
END

# Choosing the review to save.
DIALOG 352 0 0 200 130 popup caption sysmenu modalframe center
    CAPTION "Save Markup As"
    CONTROL ListView 1008 "" 7 7 186 95 report singlesel showselalways border tabstop
    CONTROL Button 1 "OK" 33 109 50 14 defpush tabstop
    CONTROL Button 2 "Cancel" 88 109 50 14 push tabstop
    CONTROL Button 57670 "Help" 143 109 50 14 push tabstop
END

# The floating panel of the dimension tool.
DIALOG 360 0 0 140 215 popup caption sysmenu
    EXSTYLE toolwindow
    CAPTION "Dimension"
    CONTROL Button 1028 "Pick" 5 3 130 36 groupbox
    CONTROL Button 1020 "" 12 14 20 20 autocheckbox pushlike bitmap tabstop
    CONTROL Button 1021 "" 40 14 20 20 autocheckbox pushlike bitmap tabstop
    CONTROL Button 1022 "" 68 14 20 20 autocheckbox pushlike bitmap tabstop
    CONTROL Button 1024 "" 96 14 20 20 autocheckbox pushlike bitmap tabstop
    CONTROL Button 1029 "Picked" 5 42 130 55 groupbox
    CONTROL ListBox 1023 "" 10 53 120 40 notify border vscroll nointegralheight
    CONTROL Button 1030 "Units" 5 100 130 45 groupbox
    CONTROL Static 1031 "Length:" 10 113 38 10
    CONTROL ComboBox 1025 "" 50 111 80 12 dropdownlist vscroll tabstop
    CONTROL Static 1033 "Angle:" 10 129 38 10
    CONTROL ComboBox 1026 "" 50 127 80 12 dropdownlist vscroll tabstop
    CONTROL Button 1048 "Result" 5 148 130 62 groupbox
    CONTROL Static 1032 "Distance:" 10 161 42 10
    CONTROL Edit 1000 "" 55 159 75 12 readonly border
    CONTROL Static 1034 "Angle:" 10 177 42 10
    CONTROL Edit 1001 "" 55 175 75 12 readonly border
END

# The review-tree pane: the pane makes its tree, labels, description box
# and toolbars itself.
DIALOG 413 0 0 160 300 child visible clipsiblings clipchildren
END

# The animation pane.
DIALOG 466 0 0 160 200 child visible clipsiblings clipchildren
    CONTROL Static 1065 "Speed" 5 5 30 10
    CONTROL Static 1066 "" 40 3 110 14 icon
    CONTROL Trackbar 1061 "" 33 19 124 15 autoticks tabstop
    CONTROL ListView 1056 "" 5 37 150 158 report singlesel showselalways border tabstop
END

# The measure pane.
DIALOG 478 0 0 150 250 child visible clipsiblings clipchildren
    CONTROL Button 1084 "" 5 5 20 20 checkbox pushlike icon tabstop
    CONTROL Static 1095 "Measure" 30 10 110 10
    CONTROL Button 1028 "Pick" 5 28 140 36 groupbox
    CONTROL Button 1020 "" 12 40 20 20 checkbox pushlike bitmap tabstop
    CONTROL Button 1021 "" 40 40 20 20 checkbox pushlike bitmap tabstop
    CONTROL Button 1022 "" 68 40 20 20 checkbox pushlike bitmap tabstop
    CONTROL Button 1024 "" 96 40 20 20 checkbox pushlike bitmap tabstop
    CONTROL Button 1029 "Measured" 5 67 140 70 groupbox
    CONTROL ListBox 1023 "" 10 79 130 53 multiplesel notify border vscroll nointegralheight tabstop
    CONTROL Button 1030 "Units" 5 140 140 45 groupbox
    CONTROL Static 1031 "Length:" 10 153 38 10
    CONTROL ComboBox 1025 "" 50 151 90 12 dropdownlist vscroll tabstop
    CONTROL Static 1033 "Angle:" 10 169 38 10
    CONTROL ComboBox 1026 "" 50 167 90 12 dropdownlist vscroll tabstop
    CONTROL Button 1048 "Result" 5 188 140 58 groupbox
    CONTROL Edit 1070 "" 10 200 130 42 multiline readonly vscroll
END

# The stamp pane.
DIALOG 479 0 0 150 250 child visible clipsiblings clipchildren
    CONTROL Static 1080 "Stamps" 5 5 140 12
    CONTROL Static 1081 "Choose a stamp, then click where it goes." 5 18 140 19
    CONTROL ListBox 1056 "" 5 40 140 180 ownerdrawfixed notify vscroll nointegralheight border tabstop
    CONTROL Button 1069 "Use Stamp" 5 228 65 14 push tabstop
    CONTROL Button 1076 "Settings..." 80 228 65 14 push tabstop
END

# The preview below the picture chooser.
DIALOG 480 0 0 250 80 child clipsiblings
    CONTROL Button 1071 "" 5 5 70 70 ownerdraw
    CONTROL Static 1072 "" 85 8 160 10
    CONTROL Static 1073 "" 85 22 160 10
    CONTROL Static 1074 "" 85 36 160 10
    CONTROL Static 1075 "" 85 50 160 10
END
