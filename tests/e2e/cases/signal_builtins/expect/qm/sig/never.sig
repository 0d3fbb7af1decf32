"314 no change"
