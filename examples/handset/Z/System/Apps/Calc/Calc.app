ROM application
