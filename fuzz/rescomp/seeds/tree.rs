DIALOG 101 0 0 100 60 child
    CONTROL TreeView 1 "" 0 0 100 60 hasbuttons editlabels
END
