// web-view layer
