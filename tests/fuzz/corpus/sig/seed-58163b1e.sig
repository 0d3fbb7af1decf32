"314 no changes"
